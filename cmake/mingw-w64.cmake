# Cross-compiles the node for 64-bit Windows with mingw-w64 (Debian:
# g++-mingw-w64-x86-64). The result is one static witness.exe that imports only
# DLLs shipped with Windows, and two builds from the same sources in different
# directories give the same bytes.
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(WITNESS_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix thread model gives std::thread and std::mutex (the unit tests use
# them); its pthread library is linked statically like the rest of the runtime.
find_program(CMAKE_CXX_COMPILER NAMES ${WITNESS_MINGW_TRIPLE}-g++-posix ${WITNESS_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${WITNESS_MINGW_TRIPLE}-gcc-posix ${WITNESS_MINGW_TRIPLE}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${WITNESS_MINGW_TRIPLE}-windres)
find_program(CMAKE_AR NAMES ${WITNESS_MINGW_TRIPLE}-ar)
find_program(CMAKE_RANLIB NAMES ${WITNESS_MINGW_TRIPLE}-ranlib)
find_program(CMAKE_STRIP NAMES ${WITNESS_MINGW_TRIPLE}-strip)
find_program(CMAKE_OBJDUMP NAMES ${WITNESS_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${WITNESS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The headers declare the Windows 10 API; the node still imports only functions
# that Windows 7 has, and asks for newer features (automatic proxy,
# decompression, TLS 1.3, colour sequences) at run time, going on without them
# where the system refuses. The W functions are called explicitly.
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")

# Reproducible output: no build paths in the code, no link time stamp, no
# build id.
string(APPEND CMAKE_CXX_FLAGS_INIT
       " -ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=."
       " -fmacro-prefix-map=${CMAKE_SOURCE_DIR}=.")

# A static runtime: no libstdc++, libgcc or libwinpthread DLL next to the exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp -Wl,--build-id=none")

# Where wine is installed (Debian: wine64), ctest runs the test binary in it.
find_program(WITNESS_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CACHE)
if(WITNESS_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WITNESS_WINE})
endif()
