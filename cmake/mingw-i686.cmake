# Cross-compiles for 32-bit Windows, as a compile check: 32-bit programs cannot run here.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
