# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX-thread variant, which has
# std::thread):
#   cmake -S . -B build-windows -G Ninja --toolchain cmake/mingw-w64.cmake
# Only the camera library (camlink.dll) and its tests are built. The runtime (libstdc++, libgcc,
# winpthread) is linked in statically, so camlink.dll and the test programs need no other DLL.
# Tests run under wine through ctest (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PICTAVO_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${PICTAVO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PICTAVO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PICTAVO_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${PICTAVO_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${PICTAVO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

find_program(PICTAVO_WINE NAMES wine)
if(PICTAVO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PICTAVO_WINE})
endif()

set(PICTAVO_BUILD_APP OFF CACHE BOOL "The program needs Qt 6 for Linux" FORCE)
set(PICTAVO_BUILD_BENCH OFF CACHE BOOL "Benchmarks run on Linux" FORCE)
