#!/bin/sh
# Builds Velmor.exe and runs it under Wine, passing the arguments through. The
# run uses copies of the tool and the stand-in DIFXAPI.dll, side by side in
# build/mingw/run (which also holds the stand-in's driver store), so the built
# exe's own folder never holds a stand-in. The sample packages of examples/
# are copied to C:\Drivers in the Wine prefix first:
#   tools/run.sh /i 'C:\Drivers\sample.inf'
# Standard output carries the tool's own bytes alone; set-up, build and Wine
# output go to build/run.log, with a progress line on standard error for each
# long step.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

sh tools/setup.sh
mkdir -p build
log="$top/build/run.log"
: >"$log"
# Runs a step with its output in the log; on failure shows the log and stops.
step() {
    if ! "$@" >>"$log" 2>&1; then
        echo "Failed: $*; its output, from $log:" >&2
        tail -n 40 "$log" >&2
        exit 1
    fi
}

echo "Building… (log: build/run.log)" >&2
step cmake --preset mingw
step cmake --build --preset mingw --target Velmor difxapi_standin

build="$top/build/mingw"
wine=$(sed -n 's/^WINE64:FILEPATH=//p' "$build/CMakeCache.txt")
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=difxapi=n

if [ ! -d "$WINEPREFIX/drive_c" ]; then
    echo "Creating the Wine prefix (first run only, about a minute)…" >&2
fi
step sh cmake/wine-prefix.sh start "$wine"
mkdir -p "$WINEPREFIX/drive_c/Drivers" "$build/run"
cp examples/*.inf "$WINEPREFIX/drive_c/Drivers/"
cp "$build/bin/Velmor.exe" "$build/run/Velmor.exe"
cp "$build/standin/DIFXAPI.dll" "$build/run/DIFXAPI.dll"

status=0
"$wine" "$build/run/Velmor.exe" "$@" </dev/null || status=$?
step sh cmake/wine-prefix.sh stop "$wine"
exit "$status"
