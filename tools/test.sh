#!/bin/sh
# Builds Velmor.exe, the stand-in library and the tests with both compilers
# (GCC and clang, each for mingw-w64) and runs the tests under Wine. Set-up
# and build output goes to standard error. VELMOR_TEST_EXCLUDE, where set,
# is a CTest -E pattern of tests left out, and said.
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
    if [ -n "${VELMOR_TEST_EXCLUDE:-}" ]; then
        echo "tools/test.sh: not run ($preset): $VELMOR_TEST_EXCLUDE" >&2
        ctest --preset "$preset" -E "$VELMOR_TEST_EXCLUDE"
    else
        ctest --preset "$preset"
    fi
done
