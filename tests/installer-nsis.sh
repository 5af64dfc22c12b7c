#!/bin/sh
# The NSIS recipe, examples/installers/velmor.nsi, built with makensis with
# defines of the test's own (name, version, publisher, the tool's and the
# package's folders) and a package of three files, run silently under Wine:
#   - with the release trio: /S installs into a folder whose path has blanks
#     and letters that the OEM code page holds (ä, ü); the log holds the
#     tool's own lines, byte for byte; every package file is installed, the
#     package staged, and the entry shows what was defined. A newer version
#     of the product replaces it (one entry, the new version); a second
#     product is a second entry, which the first one's uninstall leaves
#     alone. Each entry's quiet uninstall command, run as a management tool
#     runs it, returns when all is gone: files, staged copy and entry;
#     also when the driver was removed behind the product's back;
#   - a package that the library refuses fails the install (status 2) and
#     leaves nothing;
#   - with the stand-in for outcomes Wine cannot produce: a full install
#     counts as installed (status 0), an error line fails the install
#     (status 2), also in a second run of the installed version's setup,
#     which leaves that version and its kept folder as they were; an
#     uninstall error while a staged copy is left, or while VelmorStaged.exe
#     cannot tell, fails the uninstall (status 2) and keeps the product,
#     which goes once the copy has gone.
#   - a product's life with a present root device: 1.0 installed on it, 1.1
#     over it (the new package first, then the old one from its kept INF),
#     a refused 1.2 that leaves 1.1 as it was, and the uninstall once the
#     device is gone; an install folder deleted by hand; two packages, all
#     or none, uninstalled last first; two older versions kept at once (one
#     whose package a device uses), removed newest first by version;
#   - names and paths with & ^ % ! ( ) and letters outside ASCII, a log that
#     cannot be written, a user's own files in the install folder, and
#     nothing left behind by a quiet uninstall.
#   - after an install, VelmorRestart.exe asked for each package: no restart
#     on the present device (status 0); where it cannot tell, status 3010.
# Usage: installer-nsis.sh WINE MAKENSIS VELMOR_EXE STAGED_EXE LIBRARY STANDIN RECIPE LOG_EXE DEVICE_EXE
#   RESTART_EXE
#   (with the test's Wine environment)
set -eu
wine=$1
makensis=$2
velmor_exe=$3
staged_exe=$4
recipe=$7
log_exe=$8
device_exe=$9
restart_exe=${10}
. "$(dirname "$0")/installers.sh"

command -v "$makensis" >/dev/null || { echo "no $makensis: run tools/setup.sh test"; exit 1; }

# The recipe's log, as VelmorLog.exe writes it (Wine names the folder in
# lower case).
log_name=velmor-nsis-test
log="$WINEPREFIX/drive_c/windows/logs/Velmor/$log_name.log"
kept_roots="$WINEPREFIX/drive_c/Program Files/Velmor Packages"
# Commands that a name might smuggle in run from here.
cd "$top"

# The products' entries, gone before the test and after it, whatever an
# earlier run left.
products="Velmor NSIS test|Velmor NSIS other|Velmor NSIS refused|Velmor NSIS stand-in|Smith & Sons (Prüfung) ^!|Velmor NSIS device|Velmor NSIS pair|Velmor NSIS kept"
remove_entries() {
    remove_products ""
}
remove_entries
clear_test_packages
# Whether this Wine can remove a copy staged as oemN.inf, measured before
# any row stages one (the rows that uninstall such a copy ask it).
renamed_copies_stay "$velmor_exe" "$5" || true
at_exit remove_entries

# lay_out NAME LIBRARY: the recipe and the tools in $top/NAME (the tool, the
# library, VelmorStaged.exe, VelmorLog.exe and VelmorRestart.exe in tool/).
lay_out() {
    copy_shipped "$top/$1/tool" "$2"
    cp "$recipe" "$top/$1/velmor.nsi"
    cp "$log_exe" "$top/$1/tool/VelmorLog.exe"
}

# make_setup NAME PRODUCT VERSION [DEFINE...]: builds $top/NAME/velmor.nsi,
# with the packages in $top/NAME/package, into $top/NAME/velmor-setup.exe;
# sets status (makensis's) and makensis_output.
make_setup() {
    folder_=$1 product_=$2 version_=$3
    shift 3
    makensis_output="$top/$folder_/makensis.txt"
    status=0
    "$makensis" -V2 "-DPRODUCT_NAME=$product_" "-DPRODUCT_VERSION=$version_" \
        "-DPUBLISHER=Velmor NSIS testers" -DVELMOR_DIR=tool -DDRIVER_DIR=package \
        "-DLOG_NAME=$log_name" "$@" "$top/$folder_/velmor.nsi" >"$makensis_output" 2>&1 || status=$?
}

# build NAME LIBRARY PRODUCT VERSION PACKAGE [refused]: the recipe's layout
# in $top/NAME with the three-file package PACKAGE in package/, built with
# DRIVER_INF naming it.
build() {
    lay_out "$1" "$2"
    make_package "$top/$1/package" "$5" "${6:-}"
    make_setup "$1" "$3" "$4" "-DDRIVER_INF=$5.inf"
    [ "$status" -eq 0 ] || { cat "$makensis_output"; echo "makensis could not build the recipe"; exit 1; }
}

# run COMMAND-LINE: runs an installer or uninstaller and reads what it logged,
# each line without the time that starts it.
run() {
    [ -d "$log" ] || rm -f "$log"
    run_command_line "$1" "$top/run.txt"
    got=$(sed 's/^[0-9T:-]*Z //' "$log" 2>/dev/null || true)
}

# check_logged WHAT LINE...: the log holds each line, in that order, among
# the recipe's own.
check_logged() {
    what_=$1
    shift
    found_=$(printf '%s\n' "$got" | tr -d '\r' | grep -Fx -e "$(printf '%s\n' "$@")" || true)
    check "$what_" "$(printf '%s\n' "$@")" "$found_"
}

# check_installed FOLDER PACKAGE: what an install lays out there.
check_installed() {
    check_files present "$1/Velmor.exe" "$1/DIFXAPI.dll" "$1/VelmorStaged.exe" "$1/VelmorRestart.exe" \
        "$1/driver/$2.inf" "$1/driver/$2.cat" "$1/driver/$2.dat"
}

# quiet_uninstall PRODUCT: runs the entry's quiet uninstall command as it
# is; what the uninstaller leaves to go once it has ended is given 15 s.
quiet_uninstall() {
    # Refused because Wine could not start one of the recipe's tools (the
    # log says "status error"): it removed nothing more, so it runs again,
    # each such try reported, three at most.
    for uninstall_try_ in 1 2 3; do
        run "$(entry_value "$1" QuietUninstallString)"
        [ "$status" -eq 2 ] && printf '%s\n' "$got" | grep -q -a '(status error)\.' || break
        echo "try $uninstall_try_ of $1's uninstall: $(printf '%s\n' "$got" | grep -a '(status error)\.' | tr -d '\r' | head -n 1)"
    done
    # A status that the uninstaller never means (not 0, 2 or 4): what it
    # logged, for whoever reads a failed run.
    case $status in
    0 | 2 | 4) ;;
    *) printf '%s\n' "$got" | tr -d '\r' | tail -n 5 | sed "s/^/  (uninstall status $status) /" ;;
    esac
    if [ "$status" -eq 0 ] || [ "$status" -eq 4 ]; then
        for _ in $(seq 30); do
            [ -e "$kept_roots/$1" ] || break
            sleep 0.5
        done
    fi
}

# check_nothing_left PRODUCT FOLDER: no kept folder, no copy of the
# uninstaller beside the install folder, and the install folder gone.
check_nothing_left() {
    check_gone "$kept_roots/$1"
    check "no uninstaller copy beside ${2#"$top"/}" "" \
        "$(cd "$(dirname "$2")" && ls -d "$(basename "$2")".uninstall-* 2>/dev/null || true)"
    check_gone "$2"
}

# ---- The release trio ------------------------------------------------------
build release "$5" "Velmor NSIS test" 2.5.1 velmor-nsis
folder="$top/Prüfung ä ü/Velmor NSIS test"
target=$(windows_path "$folder")
inf="$target\\driver\\velmor-nsis.inf"
kept_inf="C:\\Program Files\\Velmor Packages\\Velmor NSIS test\\2.5.1\\driver\\velmor-nsis.inf"
clear_staged_copy "$inf"
# Every try starts without the install folder.
install() {
    rm -rf "$folder"
    run "\"$(windows_path "$top/release/velmor-setup.exe")\" /S /D=$target"
}
until_attempted install
check "silent install's exit status" 0 "$status"
check_logged "the install log" \
    "INFO: Attempting to install the driver package $inf." \
    "INFO: the driver package $inf was successfully staged on the machine." \
    "INFO: There aren't any live devnodes with the device ID contained in the INF."
check_installed "$folder" velmor-nsis
check_files present "$kept_roots/Velmor NSIS test/uninstall.exe" \
    "$kept_roots/Velmor NSIS test/2.5.1/driver/velmor-nsis.inf"
library_installed "$inf"
check_entry "Velmor NSIS test" "Velmor NSIS test" 2.5.1 "Velmor NSIS testers"

# A newer version with the same package, installed over it: the package
# stays (it is the new version's too), and one entry shows the new version.
build newer "$5" "Velmor NSIS test" 2.6.0 velmor-nsis
run "\"$(windows_path "$top/newer/velmor-setup.exe")\" /S /D=$target"
check "newer version's exit status" 0 "$status"
check_logged "newer version: the install, then the older one's package, which is this one's too" \
    "INFO: Attempting to install the driver package $inf." \
    "INFO: $kept_inf of version 2.5.1 is a package of this version too: it stays."
check_entry "Velmor NSIS test" "Velmor NSIS test" 2.6.0 "Velmor NSIS testers"
library_installed "$inf"
check_files absent "$kept_roots/Velmor NSIS test/2.5.1"

# A second product from the same recipe: an entry and a folder of its own.
build other "$5" "Velmor NSIS other" 1.0.0 velmor-nsis-other
other_folder="$top/other product"
other_inf="$(windows_path "$other_folder")\\driver\\velmor-nsis-other.inf"
run "\"$(windows_path "$top/other/velmor-setup.exe")\" /S /D=$(windows_path "$other_folder")"
check "second product's exit status" 0 "$status"
check_installed "$other_folder" velmor-nsis-other
check_entry "Velmor NSIS other" "Velmor NSIS other" 1.0.0 "Velmor NSIS testers"

# The first product's quiet uninstall: done when it returns, from the kept
# INF, leaving nothing.
kept_inf="C:\\Program Files\\Velmor Packages\\Velmor NSIS test\\2.6.0\\driver\\velmor-nsis.inf"
quiet_uninstall "Velmor NSIS test"
check "quiet uninstall's exit status" 0 "$status"
check_logged "the uninstall log" \
    "INFO: Attempting to uninstall the driver package $kept_inf." \
    "SUCCESS: Uninstalled driver package $kept_inf."
check_nothing_left "Velmor NSIS test" "$folder"
library_uninstalled "$inf"
check_no_entry "Velmor NSIS test"
# The second product is as it was.
check_entry "Velmor NSIS other" "Velmor NSIS other" 1.0.0 "Velmor NSIS testers"
library_installed "$other_inf"

# Its driver removed behind its back: the uninstall error line, no staged
# copy left, so the uninstall succeeds.
other_kept="C:\\Program Files\\Velmor Packages\\Velmor NSIS other\\1.0.0\\driver\\velmor-nsis-other.inf"
drop_copies_of "$other_folder/driver/velmor-nsis-other.inf"
quiet_uninstall "Velmor NSIS other"
check "already gone: quiet uninstall's exit status" 0 "$status"
check_logged "already gone: the uninstall log" \
    "INFO: Attempting to uninstall the driver package $other_kept." \
    "ERROR: An error occurred while uninstalling driver package $other_kept" \
    "INFO: No staged copy of $other_kept is left: it counts as uninstalled."
check_nothing_left "Velmor NSIS other" "$other_folder"
check_no_entry "Velmor NSIS other"

# ---- A package that the library refuses ------------------------------------
# The install folder holds files of a user's own, at its top and inside
# driver\, before the install: they stay, and only they.
build refused "$5" "Velmor NSIS refused" 1.0.0 velmor-nsis-refused refused
refused_folder="$top/refused product"
refused_inf="$(windows_path "$refused_folder")\\driver\\velmor-nsis-refused.inf"
install() {
    rm -rf "$refused_folder"
    mkdir -p "$refused_folder/driver/mine"
    echo mine >"$refused_folder/driver/mine/notes.txt"
    echo mine >"$refused_folder/readme.txt"
    run "\"$(windows_path "$top/refused/velmor-setup.exe")\" /S /D=$(windows_path "$refused_folder")"
}
until_attempted install
check "refused package: exit status" 2 "$status"
check_logged "refused package: the log" \
    "INFO: Attempting to install the driver package $refused_inf." \
    "ERROR: An error occurred while installing driver package $refused_inf. Error code - 0xE0000100."
check "refused package: only the user's files are left" "./driver/mine/notes.txt ./readme.txt" \
    "$(cd "$refused_folder" && find . -type f | sort | tr '\n' ' ' | sed 's/ $//')"
check_gone "$kept_roots/Velmor NSIS refused"
library_uninstalled "$refused_inf"
check_no_entry "Velmor NSIS refused"

# ---- Names and paths with cmd's characters ---------------------------------
# A product name with & ^ ! ( ) and "ü", installed into a folder whose path
# has those and % (started as a management tool starts it, without cmd,
# which needs a path without blanks), then its quiet uninstall run as a
# management tool runs it, through cmd: no command of the name's runs, and
# nothing is left but a user's file in driver\.
printf '@echo ran>"%s"\r\n' "$(windows_path "$top/smuggled.txt")" >"$top/Sons.cmd"
name="Smith & Sons (Prüfung) ^!"
build names "$5" "$name" 1.0.0 velmor-nsis-names
names_folder="$top/a&b^%PATH%!(c)ü"
names_inf="$(windows_path "$names_folder")\\driver\\velmor-nsis-names.inf"
clear_staged_copy "$names_inf"
install() {
    rm -rf "$names_folder" "$log"
    status=0
    "$wine" "$(windows_path "$top/names/velmor-setup.exe")" /S "/D=$(windows_path "$names_folder")" \
        </dev/null >"$top/run.txt" 2>&1 || status=$?
    got=$(sed 's/^[0-9T:-]*Z //' "$log" 2>/dev/null || true)
}
until_attempted install
check "cmd's characters: install's exit status" 0 "$status"
check_logged "cmd's characters: the install log" \
    "INFO: Attempting to install the driver package $names_inf." \
    "SUCCESS: $name 1.0.0 is installed."
check_installed "$names_folder" velmor-nsis-names
library_installed "$names_inf"
check_entry "$name" "$name" 1.0.0 "Velmor NSIS testers"
mkdir -p "$names_folder/driver/mine"
echo mine >"$names_folder/driver/mine/notes.txt"
quiet_uninstall "$name"
check "cmd's characters: quiet uninstall's exit status" 0 "$status"
check_files absent "$top/smuggled.txt"
library_uninstalled "$names_inf"
check_no_entry "$name"
check_gone "$kept_roots/$name"
check "cmd's characters: only the user's file is left" "./driver/mine/notes.txt" \
    "$(cd "$names_folder" && find . -type f | sort | tr '\n' ' ' | sed 's/ $//')"
rm -rf "$names_folder"
# A name with % is refused when the recipe is built, and says why.
lay_out percent "$5"
make_package "$top/percent/package" velmor-nsis-percent
make_setup percent "100% Driver" 1.0.0
check "a name with %: makensis's status" 1 "$status"
check "a name with %: the reason" yes \
    "$(grep -q 'PRODUCT_NAME must not hold %' "$makensis_output" && echo yes || echo no)"

# ---- A log that cannot be written ------------------------------------------
# A folder where the log file would be: the install is done and says that
# the log is not (status 4); a failed install still says it failed (2).
rm -rf "$log"
mkdir -p "$log"
at_exit 'rm -rf "$log"'
folder="$top/log blocked"
run "\"$(windows_path "$top/release/velmor-setup.exe")\" /S /D=$(windows_path "$folder")"
check "log not written, install done: exit status" 4 "$status"
library_installed "$(windows_path "$folder")\\driver\\velmor-nsis.inf"
check_entry "Velmor NSIS test" "Velmor NSIS test" 2.5.1 "Velmor NSIS testers"
run "\"$(windows_path "$top/refused/velmor-setup.exe")\" /S /D=$(windows_path "$refused_folder")"
check "log not written, install failed: exit status" 2 "$status"
quiet_uninstall "Velmor NSIS test"
check "log not written, uninstall done: exit status" 4 "$status"
rmdir "$log"
check_no_entry "Velmor NSIS test"
library_uninstalled "$(windows_path "$folder")\\driver\\velmor-nsis.inf"
rm -rf "$folder" "$refused_folder"

# ---- A restart that cannot be told ----------------------------------------
# VelmorRestart.exe that cannot be started: the install is done, a restart
# counts as needed, and the silent install says so with 3010 (of which Wine
# gives a Linux parent the low 8 bits).
lay_out unknown "$5"
printf 'not a program\r\n' >"$top/unknown/tool/VelmorRestart.exe"
make_package "$top/unknown/package" velmor-nsis-unknown
make_setup unknown "Velmor NSIS other" 1.0.0
folder="$top/restart unknown"
clear_staged_copy "$(windows_path "$folder")\\driver\\velmor-nsis-unknown.inf"
run "\"$(windows_path "$top/unknown/velmor-setup.exe")\" /S /D=$(windows_path "$folder")"
check "restart unknown: exit status" $((3010 % 256)) "$status"
check_logged "restart unknown: the log" \
    "INFO: Could not tell whether a device installed from C:\\Program Files\\Velmor Packages\\Velmor NSIS other\\1.0.0\\driver\\velmor-nsis-unknown.inf needs a restart (status error): a restart counts as needed." \
    "INFO: A restart is needed to finish the install; a silent install does not restart by itself (exit status 3010)."
quiet_uninstall "Velmor NSIS other"
check "restart unknown: uninstall's exit status" 0 "$status"
check_nothing_left "Velmor NSIS other" "$folder"

# ---- Outcomes from the stand-in's settings ----------------------------------
build standin "$6" "Velmor NSIS stand-in" 1.0.0 velmor-nsis-standin
# Each row: the install result the stand-in gives, the installer's exit
# status, and the outcome line it logged. A failed install takes its files
# away again.
while read -r result expected outcome; do
    folder="$top/standin $result"
    target=$(windows_path "$folder")
    inf="$target\\driver\\velmor-nsis-standin.inf"
    case $outcome in
    SUCCESS) line="SUCCESS: installed driver package $inf." ;;
    ERROR) line="ERROR: An error occurred while installing driver package $inf. Error code - $result." ;;
    esac
    install() {
        rm -rf "$folder"
        run "\"$(windows_path "$top/standin/velmor-setup.exe")\" /S /D=$target"
    }
    export DIFX_STANDIN_INSTALL_RESULT="$result"
    until_attempted install
    unset DIFX_STANDIN_INSTALL_RESULT
    check "install with result $result: exit status" "$expected" "$status"
    check_logged "install with result $result: the log" \
        "INFO: Attempting to install the driver package $inf." "$line"
    if [ "$expected" -ne 0 ]; then
        check_files absent "$folder/Velmor.exe" "$folder/DIFXAPI.dll" "$folder/driver"
    fi
done <<'ROWS'
0xE0000247 2 ERROR
0x0 0 SUCCESS
ROWS

# The product installed by the last row. The same setup run again over it,
# its install refused, leaves it as it was, its version's kept folder too,
# which the uninstalls below need.
folder="$top/standin 0x0"
kept="C:\\Program Files\\Velmor Packages\\Velmor NSIS stand-in\\1.0.0\\driver\\velmor-nsis-standin.inf"
inf="$(windows_path "$folder")\\driver\\velmor-nsis-standin.inf"
reinstall() {
    run "\"$(windows_path "$top/standin/velmor-setup.exe")\" /S /D=$(windows_path "$folder")"
}
export DIFX_STANDIN_INSTALL_RESULT=0xE0000247
until_attempted reinstall
unset DIFX_STANDIN_INSTALL_RESULT
check "same version again, refused: exit status" 2 "$status"
check_logged "same version again, refused: the log" \
    "ERROR: An error occurred while installing driver package $inf. Error code - 0xE0000247." \
    "ERROR: Velmor NSIS stand-in 1.0.0 was not installed."
check_installed "$folder" velmor-nsis-standin
check_files present "$kept_roots/Velmor NSIS stand-in/1.0.0/Velmor.exe" \
    "$kept_roots/Velmor NSIS stand-in/1.0.0/driver/velmor-nsis-standin.inf"
check_entry "Velmor NSIS stand-in" "Velmor NSIS stand-in" 1.0.0 "Velmor NSIS testers"

# An uninstall error while a copy with the package's bytes is staged fails,
# the product stays and nothing is added beside its folder; once the copy
# is gone, the same uninstall succeeds.
planted=$(staged_copy "$inf")
cp "$folder/driver/velmor-nsis-standin.inf" "$planted"
at_exit 'rm -f "$planted"'
export DIFX_STANDIN_UNINSTALL_RESULT=0xE000023D
quiet_uninstall "Velmor NSIS stand-in"
check "still staged: quiet uninstall's exit status" 2 "$status"
check_logged "still staged: the uninstall log" \
    "INFO: Attempting to uninstall the driver package $kept." \
    "ERROR: An error occurred while uninstalling driver package $kept" \
    "ERROR: $kept of version 1.0.0 stays staged: a device, present or not, still uses its driver. The platform's setup log, C:\\windows\\INF\\setupapi.dev.log, says which." \
    "ERROR: Velmor NSIS stand-in stays installed: a package stays staged. Run the uninstall again once no device uses it."
check_files present "$kept_roots/Velmor NSIS stand-in/uninstall.exe" "$folder/driver/velmor-nsis-standin.inf"
check "still staged: nothing added beside the folder" "" \
    "$(cd "$top" && ls -d "standin 0x0".uninstall-* 2>/dev/null || true)"
check_entry "Velmor NSIS stand-in" "Velmor NSIS stand-in" 1.0.0 "Velmor NSIS testers"
# The same with a kept VelmorStaged.exe that gives no answer, being no
# program, or a program that answers 2: whether the copy is left cannot be
# told, so it counts as left.
kept_helper="$kept_roots/Velmor NSIS stand-in/1.0.0/VelmorStaged.exe"
while read -r helper answer; do
    case $helper in
    text) printf 'not a program\r\n' >"$kept_helper" ;;
    VelmorLog.exe) cp "$log_exe" "$kept_helper" ;;
    esac
    quiet_uninstall "Velmor NSIS stand-in"
    check "no answer from $helper: quiet uninstall's exit status" 2 "$status"
    check_logged "no answer from $helper: the uninstall log" \
        "ERROR: VelmorStaged.exe could not tell whether $kept is still staged (status $answer)." \
        "ERROR: $kept of version 1.0.0 may still be staged: it is kept." \
        "ERROR: Velmor NSIS stand-in stays installed: a package stays staged. Run the uninstall again once no device uses it."
    check_files present "$kept_roots/Velmor NSIS stand-in/uninstall.exe" "$folder/driver/velmor-nsis-standin.inf"
    check_entry "Velmor NSIS stand-in" "Velmor NSIS stand-in" 1.0.0 "Velmor NSIS testers"
done <<'ROWS'
text error
VelmorLog.exe 2
ROWS
cp "$staged_exe" "$kept_helper"
rm "$planted"
quiet_uninstall "Velmor NSIS stand-in"
unset DIFX_STANDIN_UNINSTALL_RESULT
check "staged copy gone: quiet uninstall's exit status" 0 "$status"
check_nothing_left "Velmor NSIS stand-in" "$folder"
check_no_entry "Velmor NSIS stand-in"

# ---- A product's life with a present device ---------------------------------
# device_package FOLDER NAME VERSION [refused]: a package that installs on
# the root device ROOT\VELMOR_NSIS_DEVICE, at DriverVer VERSION.
device_id='ROOT\VELMOR_NSIS_DEVICE'
device_package() {
    make_package "$1" "$2" "${4:-}"
    sed -i "s/ROOT\\\\VELMOR_TEST_DEVICE/ROOT\\\\VELMOR_NSIS_DEVICE/; s/,1\.0\.0\.0/,$3/" "$1/$2.inf"
}
# device_driver: the InfPath of the device's driver key (the staged copy
# it was installed from), or nothing without one.
device_driver() {
    key=$(registry_string "System\\CurrentControlSet\\Enum\\$device_instance" Driver)
    [ -n "$key" ] || return 0
    registry_string "System\\CurrentControlSet\\Control\\Class\\$key" InfPath
}
# check_device_on WHAT INF: the device's driver was installed from a staged
# copy with the bytes of INF.
check_device_on() {
    on_=$(device_driver)
    check "$1: the device's driver is from that package" yes \
        "$([ -n "$on_" ] && cmp -s "$WINEPREFIX/drive_c/windows/inf/$on_" "$2" && echo yes || echo no)"
}
remove_device() {
    remove_root_devices "$(windows_path "$device_exe")" "$device_id"
}
remove_device
at_exit remove_device
"$wine" "$(windows_path "$device_exe")" add "$device_id" </dev/null >"$top/device.txt" 2>&1 ||
    { cat "$top/device.txt"; echo "no device"; exit 1; }
device_instance=$(tr -d '\r' <"$top/device.txt")
for version in 1.0 1.1 1.2 1.1-again; do
    lay_out "device-$version" "$5"
done
device_package "$top/device-1.0/package" velmor-nsis-device 1.0.0.0
device_package "$top/device-1.1/package" velmor-nsis-device 1.1.0.0
device_package "$top/device-1.2/package" velmor-nsis-device 1.2.0.0 refused
device_package "$top/device-1.1-again/package" velmor-nsis-device 1.1.0.0 refused
for version in 1.0 1.1 1.2; do
    make_setup "device-$version" "Velmor NSIS device" "$version"
done
# A second build of 1.1, whose package (of the same name) is refused.
make_setup device-1.1-again "Velmor NSIS device" 1.1
folder="$top/device product"
target=$(windows_path "$folder")
inf="$target\\driver\\velmor-nsis-device.inf"
staged=$(staged_copy "$inf")
rm -f "$staged" "${staged%.*}.pnf"
clear_store_named velmor-nsis-device.inf
setup() {
    run "\"$(windows_path "$top/device-$1/velmor-setup.exe")\" /S /D=$target"
}
install() {
    rm -rf "$folder"
    setup 1.0
}
until_attempted install
check "device, 1.0: exit status" 0 "$status"
check_logged "device, 1.0: no restart" \
    "NO RESTART: no device installed from the driver package C:\\Program Files\\Velmor Packages\\Velmor NSIS device\\1.0\\driver\\velmor-nsis-device.inf needs a restart."
check_device_on "device, 1.0" "$top/device-1.0/package/velmor-nsis-device.inf"
# 1.1 over it, the device present: its package first (Wine stages it as
# oemNN.inf, the name being taken), then 1.0's from the kept INF, whose
# staged copy is then gone.
setup 1.1
check "device, 1.1 over 1.0: exit status" 0 "$status"
check_device_on "device, 1.1 over 1.0" "$top/device-1.1/package/velmor-nsis-device.inf"
check_files absent "$staged"
check_files absent "$kept_roots/Velmor NSIS device/1.0"
check_files present "$kept_roots/Velmor NSIS device/1.1/driver/velmor-nsis-device.inf"
check_entry "Velmor NSIS device" "Velmor NSIS device" 1.1 "Velmor NSIS testers"
# A refused 1.2, or a refused second build of 1.1, leaves 1.1 as it was:
# its files, its package on the device, its entry, its kept folder with its
# own INF, from which the uninstalls below remove the package.
for refused in 1.2 1.1-again; do
    setup $refused
    check "device, refused $refused: exit status" 2 "$status"
    check_device_on "device, refused $refused" "$top/device-1.1/package/velmor-nsis-device.inf"
    for copy in "$folder/driver" "$kept_roots/Velmor NSIS device/1.1/driver"; do
        check "device, refused $refused: 1.1's INF in ${copy#"$top"/}" yes \
            "$(cmp -s "$copy/velmor-nsis-device.inf" "$top/device-1.1/package/velmor-nsis-device.inf" && echo yes || echo no)"
    done
    check_files present "$folder/Velmor.exe"
    check_entry "Velmor NSIS device" "Velmor NSIS device" 1.1 "Velmor NSIS testers"
done
check_files absent "$kept_roots/Velmor NSIS device/1.2"
# With the device there, the uninstall is refused and the product stays;
# with the device removed, it leaves nothing.
quiet_uninstall "Velmor NSIS device"
check "device present: uninstall's exit status" 2 "$status"
check_entry "Velmor NSIS device" "Velmor NSIS device" 1.1 "Velmor NSIS testers"
remove_device
quiet_uninstall "Velmor NSIS device"
if renamed_copies_stay "$velmor_exe" "$5"; then
    check "device removed, 1.1's renamed copy kept by Wine: uninstall's exit status" 2 "$status"
    check_entry "Velmor NSIS device" "Velmor NSIS device" 1.1 "Velmor NSIS testers"
    drop_copies_of "$top/device-1.1/package/velmor-nsis-device.inf"
    quiet_uninstall "Velmor NSIS device"
fi
check "device removed: uninstall's exit status" 0 "$status"
check "device removed: no staged copy of 1.1 left" "" \
    "$(copies_of "$top/device-1.1/package/velmor-nsis-device.inf")"
check_no_entry "Velmor NSIS device"
check_nothing_left "Velmor NSIS device" "$folder"

# The install folder deleted by hand: the uninstall still removes the
# package and the entry, and setup then installs again.
until_attempted install
check "folder deleted: install's exit status" 0 "$status"
rm -rf "$folder"
quiet_uninstall "Velmor NSIS device"
check "folder deleted: uninstall's exit status" 0 "$status"
check_files absent "$staged"
check_no_entry "Velmor NSIS device"
check_gone "$kept_roots/Velmor NSIS device"
until_attempted install
check "folder deleted: setup again, exit status" 0 "$status"
library_installed "$inf"
rm -rf "$folder"
quiet_uninstall "Velmor NSIS device"
check "folder deleted: uninstall again, exit status" 0 "$status"

# ---- Two packages ----------------------------------------------------------
# pair-a.inf on a present device, Wsub\pair-b.inf with none: both
# installed, a's first (paths compared without regard to case); an uninstall while the device uses a removes b (last
# first), is refused for a, and keeps the product; without the device,
# nothing is left.
"$wine" "$(windows_path "$device_exe")" add "$device_id" </dev/null >"$top/device.txt" 2>&1 ||
    { cat "$top/device.txt"; echo "no device"; exit 1; }
device_instance=$(tr -d '\r' <"$top/device.txt")
lay_out pair "$5"
device_package "$top/pair/package" velmor-nsis-pair-a 1.0.0.0
make_package "$top/pair/package/Wsub" velmor-nsis-pair-b
make_setup pair "Velmor NSIS pair" 1.0
folder="$top/pair product"
target=$(windows_path "$folder")
a_inf="$target\\driver\\velmor-nsis-pair-a.inf"
b_inf="$target\\driver\\Wsub\\velmor-nsis-pair-b.inf"
clear_staged_copy "$a_inf"
clear_staged_copy "$b_inf"
install() {
    rm -rf "$folder"
    run "\"$(windows_path "$top/pair/velmor-setup.exe")\" /S /D=$target"
}
until_attempted install
check "two packages: exit status" 0 "$status"
check_logged "two packages: in order" \
    "INFO: Attempting to install the driver package $a_inf." \
    "INFO: Attempting to install the driver package $b_inf."
library_installed "$a_inf"
library_installed "$b_inf"
check_device_on "two packages" "$top/pair/package/velmor-nsis-pair-a.inf"
quiet_uninstall "Velmor NSIS pair"
check "two packages, device present: uninstall's exit status" 2 "$status"
library_uninstalled "$b_inf"
library_installed "$a_inf"
check_entry "Velmor NSIS pair" "Velmor NSIS pair" 1.0 "Velmor NSIS testers"
remove_device
quiet_uninstall "Velmor NSIS pair"
check "two packages: uninstall's exit status" 0 "$status"
library_uninstalled "$a_inf"
check_no_entry "Velmor NSIS pair"
check_nothing_left "Velmor NSIS pair" "$folder"

# The same with the second package refused: the first, staged by this run,
# is removed again, and the product is not installed.
rm -rf "$top/pair/package"
make_package "$top/pair/package" velmor-nsis-pair-a
make_package "$top/pair/package/Wsub" velmor-nsis-pair-b refused
make_setup pair "Velmor NSIS pair" 1.0
until_attempted install
check "second package refused: exit status" 2 "$status"
check_logged "second package refused: the log" \
    "INFO: Attempting to install the driver package $a_inf." \
    "INFO: Attempting to install the driver package $b_inf." \
    "ERROR: An error occurred while installing driver package $b_inf. Error code - 0xE0000100."
library_uninstalled "$a_inf"
library_uninstalled "$b_inf"
check_no_entry "Velmor NSIS pair"
check_nothing_left "Velmor NSIS pair" "$folder"
# The same with the first package staged before the run: it stays.
run_command_line "\"$(windows_path "$top/pair/tool/Velmor.exe")\" /i \"$(windows_path "$top/pair/package")\\velmor-nsis-pair-a.inf\"" \
    "$top/stage.txt"
library_installed "$a_inf"
until_attempted install
check "second package refused, the first staged before: exit status" 2 "$status"
library_installed "$a_inf"
library_uninstalled "$b_inf"
clear_staged_copy "$a_inf"

# ---- Two older versions kept -----------------------------------------------
# 1.9's package on the present device, 1.10's and 2.0's on none: 1.10 keeps
# 1.9, whose package the device uses, so 2.0 finds two older versions kept
# and removes them newest first by version (1.10, then 1.9: their names sort
# the other way); 1.10's package goes, 1.9's stays with the device. Without
# the device, the uninstall leaves nothing.
"$wine" "$(windows_path "$device_exe")" add "$device_id" </dev/null >"$top/device.txt" 2>&1 ||
    { cat "$top/device.txt"; echo "no device"; exit 1; }
device_instance=$(tr -d '\r' <"$top/device.txt")
for version in 1.9 1.10 2.0; do
    lay_out "kept-$version" "$5"
done
device_package "$top/kept-1.9/package" velmor-nsis-kept-a 1.0.0.0
make_package "$top/kept-1.10/package" velmor-nsis-kept-b
make_package "$top/kept-2.0/package" velmor-nsis-kept-c
for version in 1.9 1.10 2.0; do
    make_setup "kept-$version" "Velmor NSIS kept" "$version"
done
folder="$top/kept product"
target=$(windows_path "$folder")
kept_dir='C:\Program Files\Velmor Packages\Velmor NSIS kept'
setup() {
    run "\"$(windows_path "$top/kept-$1/velmor-setup.exe")\" /S /D=$target"
}
install() {
    rm -rf "$folder"
    setup 1.9
}
until_attempted install
check "two kept, 1.9: exit status" 0 "$status"
setup 1.10
check "two kept, 1.10 over 1.9: exit status" 0 "$status"
check_device_on "two kept, 1.10 over 1.9" "$top/kept-1.9/package/velmor-nsis-kept-a.inf"
check_files present "$kept_roots/Velmor NSIS kept/1.9/driver/velmor-nsis-kept-a.inf"
setup 2.0
check "two kept, 2.0 over both: exit status" 0 "$status"
check_logged "two kept, 2.0 over both: removed newest first" \
    "INFO: Attempting to uninstall the driver package $kept_dir\\1.10\\driver\\velmor-nsis-kept-b.inf." \
    "SUCCESS: Uninstalled driver package $kept_dir\\1.10\\driver\\velmor-nsis-kept-b.inf." \
    "INFO: Attempting to uninstall the driver package $kept_dir\\1.9\\driver\\velmor-nsis-kept-a.inf." \
    "ERROR: $kept_dir\\1.9\\driver\\velmor-nsis-kept-a.inf of version 1.9 stays staged: a device, present or not, still uses its driver. The platform's setup log, C:\\windows\\INF\\setupapi.dev.log, says which."
check_files absent "$kept_roots/Velmor NSIS kept/1.10"
check_files present "$kept_roots/Velmor NSIS kept/1.9/driver/velmor-nsis-kept-a.inf"
check_entry "Velmor NSIS kept" "Velmor NSIS kept" 2.0 "Velmor NSIS testers"
remove_device
quiet_uninstall "Velmor NSIS kept"
check "two kept, device removed: uninstall's exit status" 0 "$status"
check_no_entry "Velmor NSIS kept"
check_nothing_left "Velmor NSIS kept" "$folder"

finish
