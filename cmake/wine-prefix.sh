#!/bin/sh
# Starts or stops a Wine prefix of the build's own (WINEPREFIX).
#   start WINE: ends whatever an earlier, interrupted run left running in the
#               prefix, creates the prefix if needed (anew where its creation
#               never finished) and leaves a wineserver and Wine's background
#               processes running, their output sent to a log beside the
#               prefix, so that programs started afterwards share one ready
#               prefix and no background process holds their caller's output
#               open. Wine's own DIFXAPI.dll is taken out of System32, and
#               C:\velmor-inf-link is made a link to the INF folder.
#   stop WINE:  ends the wineserver and the background processes.
set -eu
action=$1
wine=$2
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
export WINEDEBUG=-all

wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver

# Written once the prefix has been made whole: a prefix without it was cut
# off while being made.
ready="$WINEPREFIX/.velmor-prefix-ready"

case $action in
start)
    # Programs of an earlier run that was cut off (tests, the tool, their
    # wineserver) would otherwise go on changing the prefix under this one.
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    "$wineserver" -w </dev/null >/dev/null 2>&1 || true
    # A prefix made before Wine's 32-bit half was installed never gains it,
    # and 32-bit programs (Inno Setup's) then fail in it: such a prefix is
    # made anew, as is one whose making never finished.
    if [ -d "$WINEPREFIX" ] && [ ! -f "$ready" ]; then
        rm -rf "$WINEPREFIX"
    fi
    if [ -x "$(dirname "$wine")/wine" ] && [ -d "$WINEPREFIX/drive_c/windows/system32" ] &&
        [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
        rm -rf "$WINEPREFIX"
    fi
    mkdir -p "$WINEPREFIX"
    # Stays up until stopped; fails harmlessly when one is already running.
    "$wineserver" -p </dev/null >/dev/null 2>&1 || true
    WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot -i \
        </dev/null >"$WINEPREFIX.log" 2>&1
    # Wine's placeholder for its built-in DIFXAPI.dll would stop a search for
    # the library at System32; without it, a search that wrongly went on to the
    # working folder or PATH would show.
    rm -f "$WINEPREFIX/drive_c/windows/system32/difxapi.dll"
    # A folder that is a symbolic link to the INF folder: a package path
    # through it is inside the INF folder all the same.
    ln -sfn "$WINEPREFIX/drive_c/windows/inf" "$WINEPREFIX/drive_c/velmor-inf-link"
    touch "$ready"
    ;;
stop)
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: $0 start|stop WINE" >&2
    exit 2
    ;;
esac
