#!/bin/sh
# Builds Velmor.exe, the stand-in library and the tests with both compilers
# (GCC and clang, each for mingw-w64), then runs the tests under Wine.
set -eu
cd "$(dirname "$0")/.."

sh tools/setup.sh
for preset in mingw mingw-clang; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
