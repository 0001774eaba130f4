#include "gui/application.h"

#include <gtest/gtest.h>

// GoogleTest inside the program's own application object, so errors escaping a handler reach
// its error reporter as they do in the program.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // ctest pins the platform, but test discovery starts the binary without it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TavelkornApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
