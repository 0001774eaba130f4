# The Raspberry Pi's 32-bit ARM Linux, from Debian's cross compiler and the armhf multiarch
# libraries (scripts/install-deps.sh --armhf); its programs run here under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TAVELKORN_ARMHF_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${TAVELKORN_ARMHF_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TAVELKORN_ARMHF_TRIPLET}-g++)
# GCC notes each std::span or iterator passed by value, since GCC 7.1 passed them differently on
# ARM; everything here is built by one GCC 12 and Debian's libraries, so the notes say nothing.
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-psabi")
# Multiarch: the armhf libraries and their CMake packages sit in /usr/lib/arm-linux-gnueabihf
# beside this machine's, so the search stays in / and picks the ARM ones by this directory.
set(CMAKE_LIBRARY_ARCHITECTURE ${TAVELKORN_ARMHF_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# moc, rcc and the other Qt tools are this machine's own.
set(QT_HOST_PATH /usr)
# How tests and test discovery start an ARM program: with the loader and libc of the armhf
# multiarch packages, the ones Qt was built against. The cross toolchain's own older libc
# (/usr/arm-linux-gnueabihf) mixed with them crashes the first thread a program starts.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /)

# pkg-config answers for armhf (libsystemd), not for this machine.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TAVELKORN_ARMHF_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
