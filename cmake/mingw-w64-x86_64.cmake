# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads, which
# std::thread needs). Libraries and headers come only from the MinGW root and the
# dependency prefix; packages are also looked up on the build host so that the
# framework's CMake files, whose helper tool runs on the host, are found.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(FORKLINE_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${FORKLINE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FORKLINE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${FORKLINE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FORKLINE_MINGW_TRIPLE} $ENV{FORKLINE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# GCC cannot keep 32-byte stack alignment on Win64, so AVX spills must not use
# aligned moves; the assembler rewrites them (no cost on aligned data).
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# Everything static: the products import nothing but Windows' own DLLs.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()
