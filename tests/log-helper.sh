#!/bin/sh
# VelmorLog.exe on a log of its own, %SystemRoot%\Logs\Velmor\velmor-log-test.log:
#   - the log held by another process with no sharing for about a second:
#     the helper waits for it, then appends, and exits 0;
#   - input whose last line has no line end: that line is appended too;
#   - a line that cannot be appended (a file-size limit: the write fails):
#     exit 1, and standard error says so.
# Usage: log-helper.sh WINE LOG_EXE FILE_HOLDER   (with the test's Wine environment)
set -eu
wine=$1
. "$(dirname "$0")/installers.sh"
log_exe=$2
holder_exe=$3
logs="$WINEPREFIX/drive_c/windows/logs/Velmor"
log="$logs/velmor-log-test.log"
# The helper makes the folder; the state the test needs is no log yet.
"$wine" "$log_exe" velmor-log-test </dev/null >/dev/null 2>&1 || true
rm -f "$log"
at_exit 'rm -f "$log"'
# The lines of the log without their times.
log_lines() {
    tr -d '\r' <"$log" | sed 's/^[0-9T:-]*Z //'
}

# Held for a second by another process.
"$wine" "$holder_exe" "$(windows_path "$log")" 1000 </dev/null >"$top/holder.txt" 2>&1 &
holder=$!
at_exit "kill $holder 2>/dev/null || true"
for _ in $(seq 1 100); do
    grep -q held "$top/holder.txt" 2>/dev/null && break
    sleep 0.1
done
check "the log is held" held "$(tr -d '\r' <"$top/holder.txt")"
status=0
"$wine" "$log_exe" velmor-log-test after the wait </dev/null >/dev/null 2>"$top/held.err" || status=$?
wait "$holder" || true
check "a held log: exit status" 0 "$status"
check "a held log: nothing on standard error" "" "$(cat "$top/held.err")"
check "a held log: the line is appended once it is free" "after the wait" "$(log_lines)"

# The last line of the input without a line end.
rm -f "$log"
printf 'first line\r\nlast line' >"$top/input.txt"
status=0
"$wine" "$log_exe" velmor-log-test <"$top/input.txt" >"$top/passed.txt" 2>/dev/null || status=$?
check "no line end at the end: exit status" 0 "$status"
check "no line end at the end: both lines appended" "$(printf 'first line\nlast line')" "$(log_lines)"
check "no line end at the end: the input passes through unchanged" yes \
    "$(cmp -s "$top/input.txt" "$top/passed.txt" && echo yes || echo no)"

# A line longer than the file-size limit allows. The limit is the shell's
# (RLIMIT_FSIZE, SIGXFSZ ignored so that the write fails instead), for the
# helper alone: the prefix's wineserver runs already, outside it.
rm -f "$log"
awk 'BEGIN { for (i = 0; i < 4000; i++) printf "x"; printf "\r\n" }' >"$top/long.txt"
status=0
# Standard output goes nowhere: the limit holds for every file it writes.
(trap '' XFSZ; ulimit -f 2; exec "$wine" "$log_exe" velmor-log-test <"$top/long.txt" \
    >/dev/null 2>"$top/long.err") || status=$?
check "a line that cannot be appended: exit status" 1 "$status"
check "a line that cannot be appended: standard error says so" yes \
    "$(grep -q 'the log is not written: a line could not be appended' "$top/long.err" && echo yes || echo no)"

finish
