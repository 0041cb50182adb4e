# Cross-building the Windows program on Debian with mingw-w64:
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# Tests added with add_test() then run under Wine (the emulator below); use a private prefix
# (scripts/wine-env.sh) so that a run never touches ~/.wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUENBRY_MINGW_TRIPLET x86_64-w64-mingw32)

# The -posix thread model: Debian's default (-win32) compilers have no std::mutex / std::thread.
set(CMAKE_C_COMPILER ${QUENBRY_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUENBRY_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUENBRY_MINGW_TRIPLET}-windres)

# Libraries and headers only from the mingw-w64 tree; programs (code generators) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QUENBRY_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime goes into each .exe: a program then needs only the DLLs every Windows has
# (no libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll to ship beside it).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# add_test() and try_run() start the .exe through Wine, as a user of the shared prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-user.sh)
