#!/bin/sh
# Builds Velmor.exe and runs it under Wine, with the stand-in DIFXAPI.dll
# beside it, passing the arguments through. The sample packages of examples/
# are copied to C:\Drivers in the Wine prefix first:
#   tools/run.sh /i 'C:\Drivers\sample.inf'
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

sh tools/setup.sh
cmake --preset mingw >/dev/null
cmake --build --preset mingw --target Velmor difxapi_standin >/dev/null

build="$top/build/mingw"
wine=$(sed -n 's/^WINE64:FILEPATH=//p' "$build/CMakeCache.txt")
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=difxapi=n

sh cmake/wine-prefix.sh start "$wine"
mkdir -p "$WINEPREFIX/drive_c/Drivers"
cp examples/*.inf "$WINEPREFIX/drive_c/Drivers/"
status=0
"$wine" "$build/bin/Velmor.exe" "$@" || status=$?
sh cmake/wine-prefix.sh stop "$wine"
exit "$status"
