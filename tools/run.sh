#!/bin/sh
# Builds what ships, Velmor.exe and our DIFXAPI.dll side by side in
# build/mingw/bin, and runs the tool under Wine on Wine's own SetupAPI,
# passing the arguments through. The sample packages of examples/ are copied
# to C:\Drivers in the Wine prefix first:
#   tools/run.sh /i 'C:\Drivers\sample.inf'
# Standard output carries the tool's own bytes alone; set-up, build and Wine
# output go to build/run.log, with a progress line on standard error for each
# long step.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

mkdir -p build
log="$top/build/run.log"
: >"$log"
VELMOR_SETUP_LOG="$log" sh tools/setup.sh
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
step cmake --build --preset mingw --target Velmor difxapi

build="$top/build/mingw"
wine=$(sed -n 's/^WINE64:FILEPATH=//p' "$build/CMakeCache.txt")
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=difxapi=n

if [ ! -d "$WINEPREFIX/drive_c" ]; then
    echo "Creating the Wine prefix (first run only, about a minute)…" >&2
fi
step sh cmake/wine-prefix.sh start "$wine"
mkdir -p "$WINEPREFIX/drive_c/Drivers"
cp examples/*.inf "$WINEPREFIX/drive_c/Drivers/"

status=0
"$wine" "$build/bin/Velmor.exe" "$@" </dev/null || status=$?
step sh cmake/wine-prefix.sh stop "$wine"
exit "$status"
