# The Windows build, made here with Debian's mingw-w64 cross compiler (posix threads, for
# std::thread and std::mutex) and run under Wine:
#   cmake -S . -B build-windows -G Ninja --toolchain cmake/toolchain-mingw-w64.cmake
# The programs carry their runtime (libgcc, libstdc++, winpthread) statically, so they
# need no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORBEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORBEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORBEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORBEL_MINGW_TRIPLE}-windres)

# Headers and libraries come from the Windows side only; tools from the machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QUORBEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs (and GoogleTest's discovery of their tests at build time) run under Wine,
# in a Wine prefix of the build folder's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
