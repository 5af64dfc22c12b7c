#!/bin/sh
# Times install and uninstall of examples/sample.inf by what ships (Velmor.exe
# with our DIFXAPI.dll) under Wine, first with the INF folder as a new prefix
# has it, then with 2,000 unrelated staged INFs added (oem1000.inf and on, of
# sizes from 300 to 3,299 bytes, so some have the package's size and are
# read). A Wine prefix of its own (build/mingw/bench-prefix) keeps the tests'
# prefix untouched. Prints the mean of each operation over ROUNDS rounds.
#   tools/bench-inf-folder.sh [ROUNDS]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
rounds=${1:-10}
build="$top/build/mingw"
cmake --preset mingw >/dev/null
cmake --build --preset mingw --target Velmor difxapi >/dev/null
wine=$(sed -n 's/^WINE64:FILEPATH=//p' "$build/CMakeCache.txt")
export WINEPREFIX="$build/bench-prefix" WINEDEBUG=-all WINEDLLOVERRIDES=difxapi=n
sh cmake/wine-prefix.sh start "$wine"
trap 'sh cmake/wine-prefix.sh stop "$wine"' EXIT
inf_folder="$WINEPREFIX/drive_c/windows/inf"
mkdir -p "$WINEPREFIX/drive_c/Drivers"
cp examples/sample.inf "$WINEPREFIX/drive_c/Drivers/"
rm -f "$inf_folder"/oem*.inf "$inf_folder/sample.inf"

now() { date +%s%N; }

# Mean milliseconds of one operation over the rounds, as "install uninstall".
measure() {
    install=0
    uninstall=0
    for _ in $(seq "$rounds"); do
        start=$(now)
        "$wine" "$build/bin/Velmor.exe" /i 'C:\Drivers\sample.inf' </dev/null >"$build/bench.out"
        middle=$(now)
        "$wine" "$build/bin/Velmor.exe" /u 'C:\Drivers\sample.inf' </dev/null >>"$build/bench.out"
        end=$(now)
        grep -q 'SUCCESS: Uninstalled' "$build/bench.out" || {
            cat "$build/bench.out" >&2
            exit 1
        }
        install=$((install + (middle - start) / 1000))
        uninstall=$((uninstall + (end - middle) / 1000))
    done
    echo "$((install / rounds / 1000)).$((install / rounds % 1000 / 100)) $((uninstall / rounds / 1000)).$((uninstall / rounds % 1000 / 100))"
}

set -- $(measure)
echo "INF folder as new ($(ls "$inf_folder" | wc -l) files): install $1 ms, uninstall $2 ms"
i=1000
while [ "$i" -lt 3000 ]; do
    size=$((300 + (i * 7919) % 3000))
    printf '[Version]\r\nSignature="$Windows NT$"\r\n; unrelated package %s\r\n' "$i" >"$inf_folder/oem$i.inf"
    head -c "$size" /dev/zero | tr '\0' ';' >>"$inf_folder/oem$i.inf"
    i=$((i + 1))
done
set -- $(measure)
echo "With 2,000 unrelated INFs ($(ls "$inf_folder" | wc -l) files): install $1 ms, uninstall $2 ms"
rm -f "$inf_folder"/oem*.inf
