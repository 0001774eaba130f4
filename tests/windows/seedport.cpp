// Adds a COM port to wine's device database and keeps it there, so that a program started
// afterwards in the same prefix finds it in its port list as on Windows.
//
//   seedport.exe COMn DESCRIPTION
#include <initguid.h>

#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

#include "tests/support/seededports.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: seedport.exe COMn DESCRIPTION\n", stderr);
        return 2;
    }
    SeededPorts seeded;
    const std::string failed = seeded.add(argv[1], argv[2]);
    if (!failed.empty()) {
        std::fprintf(stderr, "seedport.exe: %s\n", failed.c_str());
        return 1;
    }
    seeded.keep();
    return 0;
}
