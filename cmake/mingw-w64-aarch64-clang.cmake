# Cross build for Windows on ARM64 with clang and lld, on the mingw-w64
# headers, C runtime and import libraries that tools/setup.sh arm64 builds
# from Debian's mingw-w64 source into build/tools/aarch64-w64-mingw32. Debian
# packages no C++ library for this target, so only plain code is built here:
# the tool and our library, which need none (VELMOR_NO_CXX_LIBRARY). The
# results run under arm64 Wine in the arm64 root of tools/arm64-root.sh, which
# host Wine cannot stand in for: the end-to-end test (tests/Arm64Tests.cmake)
# runs them there, so there is no emulator to name here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)

set(triple aarch64-w64-mingw32)
set(VELMOR_ARM64_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/tools/${triple}" CACHE PATH
    "The ARM64 mingw-w64 headers and libraries (tools/setup.sh arm64)")
# The checks that CMake compiles take the same one.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMOR_ARM64_SYSROOT)
get_filename_component(VELMOR_ARM64_SYSROOT "${VELMOR_ARM64_SYSROOT}" ABSOLUTE)
if(NOT EXISTS "${VELMOR_ARM64_SYSROOT}/lib/libmsvcrt.a")
    message(FATAL_ERROR "No ARM64 C runtime in ${VELMOR_ARM64_SYSROOT}: run sh tools/setup.sh arm64")
endif()
set(CMAKE_SYSROOT "${VELMOR_ARM64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH "${VELMOR_ARM64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${triple})
file(GLOB llvm_folders LIST_DIRECTORIES true /usr/lib/llvm-*/bin)
find_program(CMAKE_RC_COMPILER NAMES llvm-windres HINTS ${llvm_folders} REQUIRED)
set(CMAKE_RC_FLAGS_INIT "--target=${triple} --preprocessor-arg=--target=${triple} --preprocessor-arg=--sysroot=${CMAKE_SYSROOT}")

# No C++ library and no compiler run-time library: the link takes the C
# runtime and the system's import libraries alone, named here, so a call the
# code makes into a library that this target does not have fails the link.
set(VELMOR_NO_CXX_LIBRARY ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -nodefaultlibs")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -nodefaultlibs")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lmingw32 -lmoldname -lmingwex -lmsvcrt -lclang_rt.builtins-aarch64 -ladvapi32 -lkernel32"
    CACHE STRING "The libraries every link takes, in the order that the C runtime needs")
