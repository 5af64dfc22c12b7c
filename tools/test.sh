#!/bin/sh
# Builds Velmor.exe, the stand-in library and the tests, then runs the tests
# under Wine.
set -eu
cd "$(dirname "$0")/.."

sh tools/setup.sh
cmake --preset mingw
cmake --build --preset mingw
ctest --preset mingw
