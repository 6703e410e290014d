# What the two mingw-w64 toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR
# and QDX_MINGW_TRIPLE first. Debian's posix thread model compilers (the win32
# one has no std::thread or std::mutex).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QDX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QDX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QDX_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${QDX_MINGW_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${QDX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# -O2: GCC 12 at -O3 warns of array bounds inside libstdc++'s own construct
# helpers for this target, wrongly.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
