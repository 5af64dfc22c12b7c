#!/bin/sh
# The deployment script, examples/deployment/deploy-driver.cmd, as a
# management tool starts it: cmd /c "<full path>\deploy-driver.cmd" VERB,
# from another working folder, in an app folder whose path has blanks and
# letters outside ASCII, with a package of the test's own:
#   - detect 1 (no output), install 0, detect 0 (one line), uninstall 0,
#     uninstall again 0 (the package is gone), detect 1 (no output);
#   - a package that the library refuses: install 1603;
#   - the library's lock held by another process for longer than the wait of
#     a test-only build of the library (3 s): install 1618, and the uninstall
#     of a staged package 1603 (its error line, and VelmorStaged.exe, whose
#     test-only build waits 2 s for the lock, cannot tell);
#   - the usage and 2 for an unknown verb and for a driver folder with two
#     INFs or none;
#   - the log, %SystemRoot%\Logs\Velmor\deploy-driver.log, holds each verb,
#     the tool's lines and the exit codes; a hard link planted at its name is
#     not written through.
# Usage: deployment.sh WINE VELMOR_EXE LIBRARY SHORT_WAIT_LIBRARY STAGED_EXE
#        LOG_EXE LOCK_HOLDER SCRIPT INF   (with the test's Wine environment)
set -eu
wine=$1
shift
. "$(dirname "$0")/installers.sh"

app_folder() {
    mkdir -p "$top/$1/driver"
    cp "$2" "$top/$1/Velmor.exe"
    cp "$3" "$top/$1/DIFXAPI.dll"
    cp "$5" "$top/$1/VelmorStaged.exe"
    cp "$6" "$top/$1/VelmorLog.exe"
    cp "$8" "$top/$1/deploy-driver.cmd"
}
fleet="Flotte Düsseldorf/app ä ö"
app_folder "$fleet" "$@"
refused="Flotte Düsseldorf/refused ä"
app_folder "$refused" "$@"
busy="Flotte Düsseldorf/busy ä"
app_folder "$busy" "$@"
cp "$3" "$top/$busy/DIFXAPI.dll"
mkdir "$top/elsewhere"

copy_package "$8" "$top/$fleet/driver/fleet.inf"
printf 'A data file of the package.\r\n' >"$top/$fleet/driver/fleet.dat"
# A wrong [Version] signature, which the library refuses.
sed 's/\$Windows NT\$/$Velmor$/' "$8" >"$top/$refused/driver/refused.inf"
copy_package "$8" "$top/$busy/driver/busy.inf"
printf '; the busy package\r\n' >>"$top/$busy/driver/busy.inf"

# The state the test needs: none of its packages staged, no log yet.
inf_folder="$WINEPREFIX/drive_c/windows/inf"
logs="$WINEPREFIX/drive_c/windows/logs/Velmor"
for name in fleet refused busy staged; do
    rm -f "$inf_folder/$name.inf" "$inf_folder/$name.pnf"
done
rm -f "$logs/deploy-driver.log"
at_exit 'for name in fleet busy staged; do rm -f "$inf_folder/$name.inf" "$inf_folder/$name.pnf"; done'

# deploy FOLDER VERB: runs the folder's script as a management tool does,
# from the other working folder; sets status (the whole Windows exit code,
# which a Linux exit status would cut to 8 bits), got (standard output) and
# err (standard error).
printf '@%%VELMOR_COMMAND_LINE%%\r\n@>"%%VELMOR_STATUS%%" echo %%errorlevel%%\r\n' \
    >"$top/deploy-line.cmd"
deploy() {
    script="$(windows_path "$top/$1")\\deploy-driver.cmd"
    rm -f "$top/deploy.status"
    (cd "$top/elsewhere" &&
        VELMOR_COMMAND_LINE="cmd /c \"$script\" $2" \
            VELMOR_STATUS="$(windows_path "$top/deploy.status")" \
            "$wine" cmd /c "$(windows_path "$top/deploy-line.cmd")" \
            </dev/null >"$top/deploy.txt" 2>"$top/deploy.err") || true
    status=$(cat "$top/deploy.status" 2>/dev/null | tr -d '\r ')
    got=$(cat "$top/deploy.txt")
    err=$(cat "$top/deploy.err")
}
# A step that must have run the tool goes through until_attempted: tried
# again while the tool did not start (Wine's 1359 under load), as the
# installer tests do.

fleet_inf="$(windows_path "$top/$fleet")\\driver\\fleet.inf"

deploy "$fleet" detect
check "detect before install: exit status" 1 "$status"
check "detect before install: no output" "" "$got"

until_attempted deploy "$fleet" install
check "install: exit status" 0 "$status"
check "install: the package is staged" present \
    "$([ -f "$inf_folder/fleet.inf" ] && echo present || echo absent)"

deploy "$fleet" detect
check "detect after install: exit status" 0 "$status"
check "detect after install: one line" "$(tool_lines 'STAGED: C:\windows\inf\fleet.inf')" \
    "$(printf '%s' "$got" | sed 's/INF\\/inf\\/')"
check "detect after install: nothing on standard error" "" "$err"

until_attempted deploy "$fleet" uninstall
check "uninstall: exit status" 0 "$status"
check "uninstall: the package is gone" absent \
    "$([ -f "$inf_folder/fleet.inf" ] && echo present || echo absent)"

until_attempted deploy "$fleet" uninstall
check "uninstall again (already gone): exit status" 0 "$status"
check "uninstall again: the tool's error line passes through" "yes" \
    "$(printf '%s' "$got" | grep -q '^ERROR: An error occurred while uninstalling' && echo yes || echo no)"

deploy "$fleet" detect
check "detect after uninstall: exit status" 1 "$status"
check "detect after uninstall: no output" "" "$got"

until_attempted deploy "$refused" install
check "refused package, install: exit status" 1603 "$status"
check "refused package: the error line" "yes" \
    "$(printf '%s' "$got" | LC_ALL=C grep -q '^ERROR: An error occurred while installing driver package .* Error code - 0x' && echo yes || echo no)"

# Another process holds the lock for 30 s; the test-only library waits 3 s.
# A second package, staged first, is in the store meanwhile: its uninstall
# gets the error line, and VelmorStaged.exe cannot tell while the lock is
# held, so 1603.
copy_package "$8" "$top/$busy/driver/staged.inf"
printf '; the staged package\r\n' >>"$top/$busy/driver/staged.inf"
mv "$top/$busy/driver/busy.inf" "$top/busy.inf"
until_attempted deploy "$busy" install
check "the second package, install: exit status" 0 "$status"
mv "$top/busy.inf" "$top/$busy/driver/busy.inf"
mv "$top/$busy/driver/staged.inf" "$top/staged.inf"
"$wine" "$(windows_path "$6")" 30000 </dev/null >"$top/holder.txt" 2>&1 &
holder=$!
at_exit "kill $holder 2>/dev/null || true"
for _ in $(seq 1 100); do
    grep -q held "$top/holder.txt" 2>/dev/null && break
    sleep 0.2
done
check "the lock holder holds the lock" held "$(tr -d '\r' <"$top/holder.txt")"
start=$(date +%s)
until_attempted deploy "$busy" install
check "lock held past the wait, install: exit status" 1618 "$status"
mv "$top/$busy/driver/busy.inf" "$top/busy.inf"
mv "$top/staged.inf" "$top/$busy/driver/staged.inf"
until_attempted deploy "$busy" uninstall
check "lock held past the wait, uninstall of a staged package: exit status" 1603 "$status"
took=$(($(date +%s) - start))
check "lock held past the wait: both returned before the holder let go" yes \
    "$([ "$took" -lt 28 ] && echo yes || echo no)"
wait "$holder" || true
check "the second package is still staged" present \
    "$([ -f "$inf_folder/staged.inf" ] && echo present || echo absent)"
until_attempted deploy "$busy" uninstall
check "the lock free again, uninstall: exit status" 0 "$status"
mv "$top/$busy/driver/staged.inf" "$top/staged.inf"
mv "$top/busy.inf" "$top/$busy/driver/busy.inf"
check "busy package: nothing staged" absent \
    "$([ -f "$inf_folder/busy.inf" ] && echo present || echo absent)"

# The usage: an unknown verb, no verb, two INFs, no INF.
for verb in repair ""; do
    deploy "$fleet" "$verb"
    check "verb '$verb': exit status" 2 "$status"
    check "verb '$verb': the usage" yes \
        "$(printf '%s' "$got" | grep -q '^USAGE: deploy-driver.cmd install|uninstall|detect' && echo yes || echo no)"
done
cp "$top/$fleet/driver/fleet.inf" "$top/$fleet/driver/second.inf"
deploy "$fleet" install
check "two INFs: exit status" 2 "$status"
rm "$top/$fleet/driver/fleet.inf" "$top/$fleet/driver/second.inf"
deploy "$fleet" detect
check "no INF: exit status" 2 "$status"

# The log: each verb with the package, the tool's lines, each exit code, in
# UTF-8 (the lines that pass through for /f to standard output are in the
# console's code page, and Wine's for /f may turn letters into "?": only
# their ASCII words are compared).
log=$(cat "$logs/deploy-driver.log")
log_has() {
    check "the log holds: $1" yes \
        "$(printf '%s\n' "$log" | grep -F -q -- "$1" && echo yes || echo no)"
}
log_has "Z deploy-driver.cmd detect: $fleet_inf"
log_has "Z deploy-driver.cmd install: $fleet_inf"
log_has "Z deploy-driver.cmd uninstall: $fleet_inf"
log_has "Z INFO: Attempting to install the driver package $fleet_inf."
log_has "Z INFO: Attempting to uninstall the driver package $fleet_inf."
log_has "Z SUCCESS: Uninstalled driver package $fleet_inf."
log_has "Z ERROR: An error occurred while uninstalling driver package $fleet_inf"
log_has "Z deploy-driver.cmd uninstall: no staged copy is left, so the package is gone"
log_has "Z deploy-driver.cmd uninstall: VelmorStaged.exe could not tell whether the package is gone"
log_has "Z deploy-driver.cmd uninstall: exit code 1603"
log_has "Z deploy-driver.cmd install: exit code 1603"
log_has "Z deploy-driver.cmd install: exit code 1618"
log_has "Z deploy-driver.cmd detect: exit code 0"
log_has "Z deploy-driver.cmd usage: exit code 2"
check "the log: every line starts with the time" "" \
    "$(printf '%s\n' "$log" | grep -v -E '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z ' || true)"

# A hard link planted at the log's name is never written through: the
# script still answers, and says on standard error that it kept no log.
printf 'not a log\r\n' >"$top/victim.txt"
rm -f "$logs/deploy-driver.log"
ln "$top/victim.txt" "$logs/deploy-driver.log"
at_exit 'rm -f "$logs/deploy-driver.log"'
cp "$8" "$top/$fleet/driver/fleet.inf"
deploy "$fleet" detect
check "planted link: detect still answers" 1 "$status"
check "planted link: the linked file is unchanged" "not a log" "$(tr -d '\r' <"$top/victim.txt")"
check "planted link: standard error says so" yes \
    "$(printf '%s' "$err" | grep -q 'the log is not written' && echo yes || echo no)"
rm -f "$logs/deploy-driver.log"

finish
