#!/bin/sh
# Builds Velmor.exe, the stand-in library and the tests with both compilers
# (GCC and clang, each for mingw-w64) and runs the tests under Wine. Set-up
# and build output goes to standard error.
set -eu
cd "$(dirname "$0")/.."

sh tools/setup.sh test
for preset in mingw mingw-clang; do
    echo "Building ($preset)…" >&2
    cmake --preset "$preset" >&2
    cmake --build --preset "$preset" >&2
    if [ ! -d "build/$preset/wineprefix/drive_c" ]; then
        echo "Creating the Wine prefix (first run only, about a minute)…" >&2
    fi
    ctest --preset "$preset"
done
