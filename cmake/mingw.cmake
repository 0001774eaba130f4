# Debian's mingw-w64 for the processor the including toolchain file sets.
set(CMAKE_SYSTEM_NAME Windows)
set(TAVELKORN_MINGW_TRIPLET ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVELKORN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVELKORN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVELKORN_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TAVELKORN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# mingw g++ 12 at -O3 reports a bogus -Wrestrict inside std::string's operator+, which -Werror
# turns into a failure; -O2 loses nothing here. Normal variables, so they win over a cache
# written by an earlier configure.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

# zlib linked in, so the Windows program needs no zlib1.dll beside it.
set(ZLIB_USE_STATIC_LIBS ON)
