# Cross build for Windows x86-64 with mingw-w64 (posix thread model); the
# results run under Wine.
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake")

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
