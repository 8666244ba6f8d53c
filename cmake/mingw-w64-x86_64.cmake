# Cross-building Velinor for 64-bit Windows with Debian's mingw-w64 (posix thread model: the
# win32 model has no std::thread or std::mutex) and running its tests through Wine.
# scripts/cross-deps.sh builds the third-party libraries into VELINOR_CROSS_PREFIX.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT VELINOR_CROSS_PREFIX AND DEFINED ENV{VELINOR_CROSS_PREFIX})
  set(VELINOR_CROSS_PREFIX "$ENV{VELINOR_CROSS_PREFIX}")
endif()
set(VELINOR_CROSS_PREFIX "${VELINOR_CROSS_PREFIX}" CACHE PATH
    "Where scripts/cross-deps.sh installed the cross-built libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELINOR_CROSS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${VELINOR_CROSS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs import system DLLs only: the C++ runtime and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest (and the discovery of GoogleTest cases) runs every test program through Wine;
# scripts/windows-test.sh prepares the prefix and keeps one wineserver alive for the run.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
