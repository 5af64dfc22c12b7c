#!/bin/sh
# The deployment script, examples/deployment/deploy-driver.cmd, as a
# management tool starts it: cmd /c ""<full path>\deploy-driver.cmd" VERB"
# (CreateProcess, no shell in between), from another working folder, in an
# app folder whose path has blanks, & ^ ! ( ) and letters outside ASCII,
# with packages of the test's own:
#   - detect 1 (no output), install 0, detect 0 (one line), uninstall 0,
#     uninstall again 0 (the package is gone), detect 1 (no output);
#   - a package that the library refuses: install 1603;
#   - the library's lock held by another process for longer than the wait of
#     a test-only build of the library (3 s): install 1618, and the uninstall
#     of a staged package 1603 (its error line, and VelmorStaged.exe, whose
#     test-only build waits 2 s for the lock, cannot tell);
#   - several packages in subfolders of driver\: installed in the order of
#     their paths, detected (a line each), uninstalled last first; one of
#     them refused: nothing of this run's other packages is left staged, and
#     a package staged before the run stays, also when VelmorStaged.exe
#     cannot answer (missing, not a program, no answer, cannot tell,
#     crashed);
#   - the fleet upgrade on a present root device: 1.0 installed on it, its
#     uninstall refused (what a supersedence that uninstalls first meets),
#     then 1.1's upgrade: the device on 1.1's staged copy, 1.0's copy gone;
#     a package the same in both versions stays, also when VelmorStaged.exe
#     cannot answer; with the device gone, the uninstall leaves nothing;
#   - the answers of VelmorStaged.exe that Wine cannot give (cannot tell, no
#     administrator rights), from a stand-in: detect 3 and 4, never 0 or 1;
#   - VelmorRestart.exe's answers after a successful install, from a
#     stand-in: none needed 0, needed or cannot tell 3010; after a failed one
#     it is not asked (the real one says "none" for the device above: 0);
#   - the usage, its reason and 2 for an unknown verb, for a driver folder
#     with no INF and for none;
#   - the log, %SystemRoot%\Logs\Velmor\deploy-driver.log, holds each verb,
#     the tool's lines and the exit codes; a hard link planted at its name is
#     not written through.
# Usage: deployment.sh WINE VELMOR_EXE LIBRARY SHORT_WAIT_LIBRARY STAGED_EXE
#        LOG_EXE LOCK_HOLDER SCRIPT INF DEVICE_EXE START_EXE FAKE_HELPER_EXE
#        RESTART_EXE
#        (with the test's Wine environment)
set -eu
wine=$1
shift
. "$(dirname "$0")/installers.sh"

device_exe=$9
start_exe=${10}
fake_helper=${11}
restart_exe=${12}
app_folder() {
    mkdir -p "$top/$1/driver"
    cp "$2" "$top/$1/Velmor.exe"
    cp "$3" "$top/$1/DIFXAPI.dll"
    cp "$5" "$top/$1/VelmorStaged.exe"
    cp "$6" "$top/$1/VelmorLog.exe"
    cp "$restart_exe" "$top/$1/VelmorRestart.exe"
    cp "$8" "$top/$1/deploy-driver.cmd"
}
fleet="Flotte Düsseldorf/app ä ö & ^ ! (x)"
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

# The state the test needs: none of its packages staged (each has the
# test's own line: under Wine a package whose name is taken is staged as
# oem<N>.inf), no device of its own, no log yet.
inf_folder="$WINEPREFIX/drive_c/windows/inf"
logs="$WINEPREFIX/drive_c/windows/logs/Velmor"
device_id='ROOT\VELMOR_DEPLOY_DEVICE'
clear_test_state() {
    for staged in $(grep -l -a 'of the deployment test' "$inf_folder"/*.inf 2>/dev/null || true); do
        rm -f "$staged" "${staged%.*}.pnf"
    done
    clear_store_holding 'of the deployment test'
    remove_root_devices "$device_exe" "$device_id"
}
clear_test_state
# Whether this Wine can remove a copy staged as oemN.inf, measured before
# any row stages one (the rows that uninstall such a copy ask it).
renamed_copies_stay "$1" "$2" || true
for name in refused; do
    rm -f "$inf_folder/$name.inf" "$inf_folder/$name.pnf"
    clear_store_named "$name.inf"
done
rm -f "$logs/deploy-driver.log"
at_exit clear_test_state

# deploy FOLDER VERB: runs the folder's script as a management tool does,
# from the other working folder, with the full path quoted as cmd keeps it
# (cmd /c ""<path>" VERB": a path with & ( ) ^ quoted once is split); sets
# status (the whole Windows exit code, which a Linux exit status would cut
# to 8 bits), got (standard output) and err (standard error).
deploy() {
    script="$(windows_path "$top/$1")\\deploy-driver.cmd"
    rm -f "$top/deploy.status"
    (cd "$top/elsewhere" &&
        VELMOR_START_LINE="cmd /c \"\"$script\" $2\"" \
            "$wine" "$(windows_path "$start_exe")" "$(windows_path "$top/deploy.status")" \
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

# The usage, with the reason: an unknown verb, no verb, no INF under
# driver\, no driver\ at all.
ascii_only() {
    LC_ALL=C tr -d '\200-\377?'
}
usage_row() {
    deploy "$1" "$2"
    check "$3: exit status" 2 "$status"
    check "$3: the usage" yes \
        "$(printf '%s' "$got" | grep -q '^USAGE: deploy-driver.cmd install|upgrade|uninstall|detect' && echo yes || echo no)"
    # Letters outside ASCII reach standard output in the console's code
    # page, or as "?": the reason is compared without them.
    check "$3: the reason" "$(printf 'ERROR: %s.' "$4" | ascii_only)" \
        "$(printf '%s' "$got" | tr -d '\r' | grep -a '^ERROR: ' | ascii_only)"
}
usage_row "$fleet" repair "verb 'repair'" "the verb is missing or unknown"
usage_row "$fleet" "" "no verb" "the verb is missing or unknown"
mkdir -p "$top/$refused/driver/empty sub"
mv "$top/$refused/driver/refused.inf" "$top/refused.inf"
printf 'not a package\r\n' >"$top/$refused/driver/empty sub/refused.inf_"
usage_row "$refused" install "no INF under driver" \
    "the folder $(windows_path "$top/$refused")\\driver\\ holds no INF"
mv "$top/$refused/driver" "$top/refused-driver"
usage_row "$refused" detect "no driver folder" \
    "there is no folder driver\\ in $(windows_path "$top/$refused")\\"
# Wine 8's cmd expands a variable's value again wherever it is used, so a %
# in a path that a script finds (for /r) is lost there; Windows and Wine 10
# keep it. (Neither Wine passes a % in the script's own path, %~dp0, so the
# refusal of an app folder with one is not shown here.) values_keep_percent:
# measures it once, with a script started as the rows start theirs.
values_keep_percent() {
    if [ -z "${keeps_percent:-}" ]; then
        mkdir -p "$top/percent probe"
        printf '@echo off\r\nset "v=a%%%%b%%%%c"\r\nset "b=X"\r\necho [%%v%%]\r\n' \
            >"$top/percent probe/deploy-driver.cmd"
        deploy "percent probe" probe
        keeps_percent=no
        case $got in *"[a%b%c]"*) keeps_percent=yes ;; esac
        [ "$keeps_percent" = yes ] ||
            echo "Wine's cmd here expands a value again: the row with a % in a package's path is left out"
    fi
    [ "$keeps_percent" = yes ]
}
# A percent sign in a package's path under the app folder: refused before
# anything runs, since a pipe's sides are parsed again.
if values_keep_percent; then
    percent_package="Flotte Düsseldorf/package percent"
    app_folder "$percent_package" "$@"
    mkdir -p "$top/$percent_package/driver/50%"
    copy_package "$8" "$top/$percent_package/driver/50%/percent.inf"
    usage_row "$percent_package" install "a percent sign in a package's path" \
        "the path $(windows_path "$top/$percent_package")\\ or a package's path under it holds a percent sign, which cannot be passed on safely"
    check "a percent sign in a package's path: nothing staged" "" \
        "$(copies_of "$top/$percent_package/driver/50%/percent.inf")"
fi

# ---- Several packages --------------------------------------------------------
# Three packages in subfolders of driver\ at two depths, named so that their
# order by path without regard to case differs from the order of their
# names' bytes: a\first.inf, B\second.inf, B\c\third.inf.
several="Flotte Düsseldorf/several (2) & ä"
app_folder "$several" "$@"
several_driver="$top/$several/driver"
mkdir -p "$several_driver/a" "$several_driver/B/c"
for package in a/first B/second B/c/third; do
    sed "s/VELMOR_SAMPLE_DEVICE/VELMOR_${package##*/}/" "$8" >"$several_driver/$package.inf"
    copy_package "$several_driver/$package.inf" "$several_driver/$package.tmp"
    mv "$several_driver/$package.tmp" "$several_driver/$package.inf"
done
several_inf() {
    printf '%s\\driver\\%s.inf' "$(windows_path "$top/$several")" "$(printf '%s' "$1" | tr / '\\')"
}
staged_state() {
    for name in first second third; do
        if [ -f "$inf_folder/$name.inf" ]; then printf '%s ' "$name"; fi
    done
}
# The attempt lines of the tool, in the order it ran.
attempts() {
    printf '%s' "$got" | tr -d '\r' | LC_ALL=C sed -n 's/^INFO: Attempting to '"$1"' the driver package .*\\driver\\\(.*\)\.inf\.$/\1/p' | tr '\n' ' '
}

until_attempted deploy "$several" install
check "several packages, install: exit status" 0 "$status"
check "several packages, install: in the order of their paths" 'a\first B\c\third B\second ' \
    "$(attempts install)"
check "several packages: all staged" "first second third " "$(staged_state)"
deploy "$several" detect
check "several packages, detect: exit status" 0 "$status"
check "several packages, detect: a line each" \
    "$(tool_lines 'STAGED: C:\windows\inf\first.inf' 'STAGED: C:\windows\inf\third.inf' 'STAGED: C:\windows\inf\second.inf')" \
    "$(printf '%s' "$got" | sed 's/INF\\/inf\\/')"
# One of the three not staged: the product is absent, and says nothing.
"$wine" "$top/$several/Velmor.exe" /u "$(several_inf B/c/third)" </dev/null >/dev/null 2>&1
deploy "$several" detect
check "several packages, one not staged, detect: exit status" 1 "$status"
check "several packages, one not staged, detect: no output" "" "$got"
until_attempted deploy "$several" uninstall
check "several packages, uninstall: exit status" 0 "$status"
check "several packages, uninstall: last first" 'B\second B\c\third a\first ' "$(attempts uninstall)"
check "several packages, uninstall: nothing staged" "" "$(staged_state)"

# All or none: the last package, B\second.inf, refused. B\c\third.inf is
# staged before the run, a\first.inf is not: first.inf is removed again,
# third.inf stays.
sed 's/\$Windows NT\$/$Velmor$/' "$several_driver/B/second.inf" >"$top/second.inf"
mv "$top/second.inf" "$several_driver/B/second.inf"
"$wine" "$top/$several/Velmor.exe" /i "$(several_inf B/c/third)" </dev/null >/dev/null 2>&1
check "all or none: the package staged before the run" "third " "$(staged_state)"
until_attempted deploy "$several" install
check "all or none, one refused, install: exit status" 1603 "$status"
check "all or none: this run's package removed again, the earlier one kept" "third " \
    "$(staged_state)"
check "all or none: the removal of the run's own package" 'a\first ' "$(attempts uninstall)"
mv "$several_driver/B/second.inf" "$top/second-refused.inf"
until_attempted deploy "$several" uninstall
check "all or none, afterwards, uninstall: exit status" 0 "$status"
check "all or none, afterwards: nothing staged" "" "$(staged_state)"
# The same with VelmorStaged.exe unable to answer during the run: what it
# cannot tell counts as staged before, so the roll-back removes nothing. A
# first package staged before the run, a second one refused; each row: how
# the helper fails, and what lies in the app folder as VelmorStaged.exe
# (nothing, a text file, the stand-in answering with VELMOR_FAKE_EXIT;
# -1073741819 is 0xC0000005, the status of a crash).
answerless="Flotte Düsseldorf/answerless ä"
app_folder "$answerless" "$@"
mkdir -p "$top/$answerless/driver/a" "$top/$answerless/driver/b"
copy_package "$8" "$top/$answerless/driver/a/answerless.inf"
printf '; the package staged before\r\n' >>"$top/$answerless/driver/a/answerless.inf"
copy_package "$8" "$top/answerless-refused.inf"
sed 's/\$Windows NT\$/$Velmor$/' "$top/answerless-refused.inf" >"$top/$answerless/driver/b/answerless-refused.inf"
answerless_inf="$(windows_path "$top/$answerless")\\driver\\a\\answerless.inf"
answerless_state() {
    [ -f "$inf_folder/answerless.inf" ] && echo present || echo absent
}
while read -r how helper answer; do
    answerless_helper "$top/$answerless" "$helper" "$fake_helper"
    "$wine" "$top/$answerless/Velmor.exe" /i "$answerless_inf" </dev/null >/dev/null 2>&1
    what="all or none, VelmorStaged.exe $how"
    check "$what: the package staged before the run" present "$(answerless_state)"
    VELMOR_FAKE_EXIT=$answer until_attempted deploy "$answerless" install
    check "$what, one refused, install: exit status" 1603 "$status"
    check "$what: nothing removed" "" "$(attempts uninstall)"
    check "$what: the package staged before stays" present "$(answerless_state)"
    "$wine" "$top/$answerless/Velmor.exe" /u "$answerless_inf" </dev/null >/dev/null 2>&1
done <<EOF2
$answerless_helpers
EOF2
# An upgrade whose earlier package is also one of driver\ (the same bytes),
# VelmorStaged.exe unable to answer, for every package or (the stand-in
# answering only for paths that hold the last column's text) for driver\'s
# alone, the earlier one answered as staged: which staged copy is whose
# cannot be told, so the earlier package stays, and with it the new one.
upgrade_answerless="Flotte Düsseldorf/upgrade answerless ä"
app_folder "$upgrade_answerless" "$@"
mkdir -p "$top/$upgrade_answerless/previous/1.0"
copy_package "$8" "$top/$upgrade_answerless/driver/upgrade-shared.inf"
printf '; the package in both versions\r\n' >>"$top/$upgrade_answerless/driver/upgrade-shared.inf"
cp "$top/$upgrade_answerless/driver/upgrade-shared.inf" "$top/$upgrade_answerless/previous/1.0/"
# The packages (their INF names) whose uninstall the tool attempted.
uninstall_attempts() {
    printf '%s' "$got" | tr -d '\r' |
        LC_ALL=C sed -n 's/^INFO: Attempting to uninstall the driver package .*\\\(.*\)\.inf\.$/\1/p' | tr '\n' ' '
}
while read -r how helper answer only; do
    answerless_helper "$top/$upgrade_answerless" "$helper" "$fake_helper"
    what="upgrade, the earlier package the same, VelmorStaged.exe $how"
    [ "$only" != - ] || only=""
    VELMOR_FAKE_EXIT=$answer VELMOR_FAKE_FOR=$only VELMOR_FAKE_STAGED='C:\windows\inf\upgrade-shared.inf' \
        until_attempted deploy "$upgrade_answerless" upgrade
    check "$what: exit status" 0 "$status"
    check "$what: nothing removed" "" "$(uninstall_attempts)"
    check "$what: the package stays staged" present \
        "$([ -f "$inf_folder/upgrade-shared.inf" ] && echo present || echo absent)"
    "$wine" "$top/$upgrade_answerless/Velmor.exe" /u \
        "$(windows_path "$top/$upgrade_answerless")\\driver\\upgrade-shared.inf" </dev/null >/dev/null 2>&1
done <<'EOF2'
missing none - -
answering-3 standin 3 -
answering-3-for-driver standin 3 \driver\
EOF2

# ---- The fleet upgrade on a present device -------------------------------------
# 1.0 and 1.1 of one app: the same INF name, new bytes and a newer
# DriverVer, both a full device INF for the test's root device. The 1.1 app
# holds 1.0's driver folder as previous\1.0\.
old_app="Flotte Düsseldorf/gerät 1.0 (alt) & ^"
new_app="Flotte Düsseldorf/gerät 1.1 (neu) & ^"
app_folder "$old_app" "$@"
app_folder "$new_app" "$@"
mkdir -p "$top/$new_app/previous/1.0"
sed 's/VELMOR_SAMPLE_DEVICE/VELMOR_DEPLOY_DEVICE/' "$8" >"$top/device.inf"
copy_package "$top/device.inf" "$top/$old_app/driver/gerät.inf"
sed 's/1\.0\.0\.0/1.1.0.0/; s|12/18/2026|12/20/2026|' "$top/$old_app/driver/gerät.inf" \
    >"$top/$new_app/driver/gerät.inf"
printf '; version 1.1\r\n' >>"$top/$new_app/driver/gerät.inf"
cp "$top/$old_app/driver/gerät.inf" "$top/$new_app/previous/1.0/gerät.inf"
# A second package, the same in both versions: the upgrade must keep it.
sed 's/VELMOR_SAMPLE_DEVICE/VELMOR_COMMON/' "$8" >"$top/common.inf"
copy_package "$top/common.inf" "$top/$old_app/driver/common.inf"
cp "$top/$old_app/driver/common.inf" "$top/$new_app/driver/common.inf"
cp "$top/$old_app/driver/common.inf" "$top/$new_app/previous/1.0/common.inf"
"$wine" "$device_exe" add "$device_id" </dev/null >"$top/device.txt" 2>&1
device=$(tr -d '\r' <"$top/device.txt")
check "the root device is made" yes "$(case $device in ROOT*) echo yes ;; *) echo "no: $device" ;; esac)"
# The staged INF that the device's driver key names, as its content.
reg_value() {
    rm -f "$top/value.reg"
    "$wine" reg export "$1" "$(windows_path "$top/value.reg")" /y </dev/null >/dev/null 2>&1 || true
    iconv -f UTF-16 -t UTF-8 "$top/value.reg" 2>/dev/null | tr -d '\r' |
        sed -n "s/^\"$2\"=\"\(.*\)\"\$/\1/p" | sed 's/\\\(.\)/\1/g'
}
device_driver() {
    key=$(reg_value "HKLM\\System\\CurrentControlSet\\Enum\\$device" Driver)
    name=$(reg_value "HKLM\\System\\CurrentControlSet\\Control\\Class\\$key" InfPath)
    if [ -n "$name" ] && cmp -s "$inf_folder/$name" "$1"; then echo yes; else printf 'no (%s: %s)\n' "$key" "$name"; fi
}
# Whether any staged INF has the bytes of the file.
staged_bytes() {
    for copy in "$inf_folder"/*.inf; do
        if cmp -s "$copy" "$1"; then echo staged; return; fi
    done
    echo gone
}
until_attempted deploy "$old_app" install
check "1.0 on the device, install: exit status" 0 "$status"
check "1.0 on the device: installed" yes \
    "$(printf '%s' "$got" | grep -q '^SUCCESS: installed driver package' && echo yes || echo no)"
check "1.0 on the device: the device's driver is 1.0's staged copy" yes \
    "$(device_driver "$top/$old_app/driver/gerät.inf")"
# What a supersedence that runs the old app's uninstall first meets.
until_attempted deploy "$old_app" uninstall
check "1.0's uninstall with the device present: exit status" 1603 "$status"
until_attempted deploy "$new_app" upgrade
check "the fleet upgrade to 1.1: exit status" 0 "$status"
check "the fleet upgrade: the device's driver is 1.1's staged copy" yes \
    "$(device_driver "$top/$new_app/driver/gerät.inf")"
check "the fleet upgrade: 1.0's staged copy is gone" gone "$(staged_bytes "$top/$old_app/driver/gerät.inf")"
check "the fleet upgrade: the package the same in both versions stays" staged \
    "$(staged_bytes "$top/$new_app/driver/common.inf")"
deploy "$new_app" detect
check "the fleet upgrade, detect: exit status" 0 "$status"
until_attempted deploy "$new_app" upgrade
check "the fleet upgrade again: exit status" 0 "$status"
check "the fleet upgrade again: 1.1 still staged" staged "$(staged_bytes "$top/$new_app/driver/gerät.inf")"
remove_root_devices "$device_exe" "$device_id"
until_attempted deploy "$new_app" uninstall
if renamed_copies_stay "$1" "$2"; then
    check "1.1's uninstall, its renamed copy kept by Wine: exit status" 1603 "$status"
    drop_copies_of "$top/$new_app/driver/gerät.inf"
    until_attempted deploy "$new_app" uninstall
fi
check "1.1's uninstall with the device gone: exit status" 0 "$status"
check "1.1's uninstall: 1.1's staged copy is gone" gone "$(staged_bytes "$top/$new_app/driver/gerät.inf")"
check "1.1's uninstall: nothing of 1.0 either" gone "$(staged_bytes "$top/$old_app/driver/gerät.inf")"
check "1.1's uninstall: the common package is gone" gone "$(staged_bytes "$top/$new_app/driver/common.inf")"
# A failing 1.1 (its package refused) leaves 1.0 staged.
until_attempted deploy "$old_app" install
sed 's/\$Windows NT\$/$Velmor$/' "$top/$new_app/driver/gerät.inf" >"$top/refused-1.1.inf"
cp "$top/$new_app/driver/gerät.inf" "$top/good-1.1.inf"
mv "$top/refused-1.1.inf" "$top/$new_app/driver/gerät.inf"
until_attempted deploy "$new_app" upgrade
check "a refused 1.1, upgrade: exit status" 1603 "$status"
check "a refused 1.1: 1.0 stays staged" staged "$(staged_bytes "$top/$old_app/driver/gerät.inf")"
until_attempted deploy "$old_app" uninstall
check "a refused 1.1, then 1.0's uninstall: exit status" 0 "$status"

# ---- Answers that Wine's helper cannot give -------------------------------------
# VelmorStaged.exe's "cannot tell" (3), "no administrator rights" (4) and "no
# answer" (2), from a stand-in: detect never answers present or absent.
faked="Flotte Düsseldorf/faked ä"
app_folder "$faked" "$@"
cp "$fake_helper" "$top/$faked/VelmorStaged.exe"
copy_package "$8" "$top/$faked/driver/faked.inf"
while read -r helper expected; do
    VELMOR_FAKE_EXIT=$helper deploy "$faked" detect
    check "detect, the helper answers $helper: exit status" "$expected" "$status"
    check "detect, the helper answers $helper: no output" "" "$got"
    check "detect, the helper answers $helper: its line on standard error" yes \
        "$(printf '%s' "$err" | grep -q '^ERROR: Could not tell' && echo yes || echo no)"
done <<'EOF2'
3 3
4 4
2 3
EOF2
# After the tool's uninstall error line, "cannot tell" is no "gone".
VELMOR_FAKE_EXIT=3 until_attempted deploy "$faked" uninstall
check "uninstall, the helper cannot tell: exit status" 1603 "$status"

# VelmorRestart.exe's answers after a successful install: 0 none needed,
# 3010 needed, anything else cannot tell, which counts as needed.
restart="Flotte Düsseldorf/restart ä"
app_folder "$restart" "$@"
cp "$fake_helper" "$top/$restart/VelmorRestart.exe"
copy_package "$8" "$top/$restart/driver/restart.inf"
printf '; the restart package\r\n' >>"$top/$restart/driver/restart.inf"
while read -r helper expected; do
    VELMOR_FAKE_EXIT=$helper until_attempted deploy "$restart" install
    check "install, VelmorRestart.exe answers $helper: exit status" "$expected" "$status"
done <<'EOF2'
0 0
3010 3010
2 3010
EOF2
VELMOR_FAKE_EXIT=3010 until_attempted deploy "$restart" uninstall
sed 's/\$Windows NT\$/$Velmor$/' "$top/$restart/driver/restart.inf" >"$top/restart-refused.inf"
mv "$top/restart-refused.inf" "$top/$restart/driver/restart.inf"
VELMOR_FAKE_EXIT=3010 until_attempted deploy "$restart" install
check "a refused install, VelmorRestart.exe would answer 3010: exit status" 1603 "$status"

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
log_has "Z deploy-driver.cmd uninstall: removing $fleet_inf"
log_has "Z INFO: Attempting to install the driver package $fleet_inf."
log_has "Z INFO: Attempting to uninstall the driver package $fleet_inf."
log_has "Z SUCCESS: Uninstalled driver package $fleet_inf."
log_has "Z ERROR: An error occurred while uninstalling driver package $fleet_inf"
log_has "Z deploy-driver.cmd uninstall: no staged copy is left, so the package is gone"
log_has "Z deploy-driver.cmd uninstall: VelmorStaged.exe could not tell whether it is gone, exit code 3"
log_has "Z deploy-driver.cmd uninstall: its staged copy is still there: devices may still use its driver"
log_has "Z deploy-driver.cmd uninstall: exit code 1603"
log_has "Z deploy-driver.cmd install: exit code 1603"
log_has "Z deploy-driver.cmd install: exit code 1618"
log_has "Z deploy-driver.cmd detect: exit code 0"
log_has "Z deploy-driver.cmd usage: the verb is missing or unknown: exit code 2"
log_has "Z deploy-driver.cmd install: a device installed from $(windows_path "$top/$restart")\\driver\\restart.inf needs a restart"
log_has "Z deploy-driver.cmd install: VelmorRestart.exe could not tell whether a device of $(windows_path "$top/$restart")\\driver\\restart.inf needs a restart (exit code 2), so a restart counts as needed"
log_has "Z deploy-driver.cmd install: the package $(several_inf B/second) failed, so this run's packages before it are removed again"
log_has "Z deploy-driver.cmd install: the package $(several_inf B/c/third) was staged before this run, so it stays"
log_has "Z deploy-driver.cmd upgrade: VelmorStaged.exe could not tell whether the earlier package $(windows_path "$top/$upgrade_answerless")\\previous\\1.0\\upgrade-shared.inf is also a package of driver\\ (the same staged copy), so it stays"
log_has "Z deploy-driver.cmd uninstall: the package $(windows_path "$top/$old_app")\\driver\\gerät.inf stays (its staged copy is still there: devices may still use its driver), and so do the packages before it"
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
