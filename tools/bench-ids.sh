#!/bin/sh
# Times install and uninstall of packages with many distinct device IDs (one
# models line each) by what ships (Velmor.exe with our DIFXAPI.dll) under
# Wine. Each round also times an empty run (Velmor.exe without arguments,
# which prints its usage and loads no library), so that Wine's start-up can
# be taken off: the net times are the operation's own, the INF parser's
# included. A Wine prefix of its own (build/mingw/bench-prefix) keeps the
# tests' prefix untouched. Prints one line for each size: the median of the
# rounds, in milliseconds, the net install time per 1,000 IDs, and the
# marginal one: what each 1,000 IDs more than the size before cost.
#   tools/bench-ids.sh [ROUNDS [SIZES...]]   (default: 5 rounds; 1000 10000 100000)
# VELMOR_BENCH_BIN names another folder with Velmor.exe and DIFXAPI.dll (say a
# copy of an earlier build), which is then timed instead of the build's own.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
rounds=${1:-5}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 1000 10000 100000
build="$top/build/mingw"
bin=${VELMOR_BENCH_BIN:-}
if [ -z "$bin" ]; then
    cmake --preset mingw >/dev/null
    cmake --build --preset mingw --target Velmor difxapi >/dev/null
    bin="$build/bin"
fi
wine=$(sed -n 's/^WINE64:FILEPATH=//p' "$build/CMakeCache.txt")
export WINEPREFIX="$build/bench-prefix" WINEDEBUG=-all WINEDLLOVERRIDES=difxapi=n
sh cmake/wine-prefix.sh start "$wine"
trap 'sh cmake/wine-prefix.sh stop "$wine"' EXIT
drivers="$WINEPREFIX/drive_c/Drivers"
mkdir -p "$drivers"
out="$build/bench.out"

now() { date +%s%N; }

# Milliseconds of one run of Velmor.exe with the given arguments.
timed() {
    start=$(now)
    "$wine" "$bin/Velmor.exe" "$@" </dev/null >>"$out"
    echo $((($(now) - start) / 1000000))
}

median() {
    printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"
}

printf '%8s %8s %8s %10s %8s %10s %12s %12s\n' IDs empty install uninstall "net i" "net u" "i per 1000" \
    "marginal"
previous_count=0
previous_net=0
for count in "$@"; do
    inf="$drivers/ids-$count.inf"
    awk -v n="$count" 'BEGIN {
        printf "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=System\r\n"
        printf "ClassGuid={4d36e97d-e325-11ce-bfc1-08002be10318}\r\nProvider=%%M%%\r\n"
        printf "DriverVer=12/18/2026,1.0.0.0\r\n[Manufacturer]\r\n%%M%%=Models,NTamd64\r\n"
        printf "[Models.NTamd64]\r\n"
        for (i = 0; i < n; i++) printf "%%D%%=Install,VELMOR\\BENCH_%07d&REV_%02X\r\n", i, i % 256
        printf "[Install.NTamd64]\r\n[Strings]\r\nM=\"Velmor\"\r\nD=\"Velmor bench device\"\r\n"
    }' >"$inf"
    rm -f "$WINEPREFIX/drive_c/windows/inf/ids-$count".*
    empties=""
    installs=""
    uninstalls=""
    for _ in $(seq "$rounds"); do
        : >"$out"
        empties="$empties $(timed)"
        installs="$installs $(timed /i "C:\\Drivers\\ids-$count.inf")"
        uninstalls="$uninstalls $(timed /u "C:\\Drivers\\ids-$count.inf")"
        if ! grep -q 'staged on the machine' "$out" || ! grep -q 'SUCCESS: Uninstalled' "$out"; then
            cat "$out" >&2
            exit 1
        fi
    done
    # shellcheck disable=SC2086 # the lists are words
    e=$(median $empties)
    # shellcheck disable=SC2086
    i=$(median $installs)
    # shellcheck disable=SC2086
    u=$(median $uninstalls)
    printf '%8s %8s %8s %10s %8s %10s %12s %12s\n' "$count" "$e" "$i" "$u" $((i - e)) $((u - e)) \
        "$(awk -v t=$((i - e)) -v n="$count" 'BEGIN { printf "%.2f", t * 1000 / n }')" \
        "$(awk -v t=$((i - e - previous_net)) -v n=$((count - previous_count)) \
            'BEGIN { printf "%.2f", t * 1000 / n }')"
    previous_count=$count
    previous_net=$((i - e))
    rm -f "$inf"
done
