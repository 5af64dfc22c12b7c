# Cross build for Windows x86-64 with clang and lld on the mingw-w64 headers,
# C runtime and GCC's posix-thread C++ library; the results run under Wine.
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake")

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${triple})
# LLVM's windres where there is one (Debian keeps it in LLVM's own folder),
# else the one of binutils that comes with mingw-w64.
file(GLOB llvm_folders LIST_DIRECTORIES true /usr/lib/llvm-*/bin)
find_program(CMAKE_RC_COMPILER NAMES llvm-windres ${triple}-windres HINTS ${llvm_folders} REQUIRED)
# The mingw-w64 headers and libraries only: the host's /usr/include stays out.
set(CMAKE_SYSROOT /usr/${triple})

# clang cannot read GCC's "12-posix" version folder, so the C++ library's
# headers and libraries are named; the posix C++ library needs -pthread.
file(GLOB gcc_folders LIST_DIRECTORIES true /usr/lib/gcc/${triple}/*-posix)
list(SORT gcc_folders COMPARE NATURAL ORDER DESCENDING)
list(GET gcc_folders 0 gcc_folder)
set(CMAKE_CXX_FLAGS_INIT
    "-stdlib++-isystem ${gcc_folder}/include/c++ -stdlib++-isystem ${gcc_folder}/include/c++/${triple}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${gcc_folder} -pthread")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -L${gcc_folder} -pthread")
# windres preprocesses the .rc file with this compiler, on the same headers.
set(CMAKE_RC_FLAGS_INIT "--preprocessor-arg=--target=${triple} --preprocessor-arg=--sysroot=${CMAKE_SYSROOT}")
