#!/bin/sh
# Builds Velmor.exe and runs it under Wine, passing the arguments through. The
# run uses copies of the tool and the stand-in DIFXAPI.dll, side by side in
# build/mingw/run (which also holds the stand-in's driver store), so the built
# exe's own folder never holds a stand-in. The sample packages of examples/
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
run="$build/run"
mkdir -p "$run"
cp "$build/bin/Velmor.exe" "$run/Velmor.exe"
cp "$build/standin/DIFXAPI.dll" "$run/DIFXAPI.dll"
"$wine" "$run/Velmor.exe" "$@" || status=$?
sh cmake/wine-prefix.sh stop "$wine"
exit "$status"
