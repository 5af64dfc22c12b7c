# Shared by the installer tests (installer-*.sh), which source it after
# setting wine (the Wine loader). Each test works in a fresh folder of its
# own, $top, removed at exit, and runs under the test's Wine environment.
# Lines with letters outside ASCII reach Wine as UTF-8.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
top=$(mktemp -d)
# Steps that a test adds with at_exit run before the folder goes, the last
# one added first (a step that needs the test's Wine prefix runs before the
# step that stops it).
exit_steps=""
trap 'eval "$exit_steps"; rm -rf "$top"' EXIT
at_exit() {
    exit_steps="$1
$exit_steps"
}
failures=0

# A Linux path as Wine's Z: drive shows it.
windows_path() {
    printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"
}

check() {
    if [ "$2" = "$3" ]; then
        printf 'ok: %s\n' "$1"
    else
        printf 'FAILED: %s\nexpected:\n%s\ngot:\n%s\n' "$1" "$2" "$3"
        failures=$((failures + 1))
    fi
}

# Files that a step must have laid out (present) or taken away (absent).
check_files() {
    state=$1
    shift
    for file in "$@"; do
        if [ -e "$file" ]; then found=present; else found=absent; fi
        check "$state: ${file#"$top"/}" "$state" "$found"
    done
}

# check_gone FOLDER: the folder is gone; what is left of it shows otherwise.
check_gone() {
    left=""
    [ ! -e "$1" ] || left="$(cd "$1" && find . | sort | tr '\n' ' ')"
    check "nothing left of ${1#"$top"/}" "" "$left"
}

finish() {
    [ "$failures" -eq 0 ]
}

# No step may hang the test: each one that waits on Wine has a time limit of
# its own (step_limit seconds unless it says otherwise), well above what a
# busy machine needs and far below CTest's time-out for the whole test.
step_limit=${VELMOR_STEP_LIMIT:-240}
# within SECONDS WHAT COMMAND…: runs the command and gives its status; past
# the limit the command is ended, and the test stops, saying what it waited
# for (its Windows programs go when the test's prefix is stopped).
within() {
    within_limit=$1
    within_what=$2
    shift 2
    within_status=0
    timeout -k 10 "$within_limit" "$@" || within_status=$?
    if [ "$within_status" -eq 124 ] || [ "$within_status" -eq 137 ]; then
        printf 'FAILED: %s did not end within %s s\n' "$within_what" "$within_limit" >&2
        exit 1
    fi
    return "$within_status"
}

# Runs one command line under Wine's cmd as a line of a batch file, so that
# its quotes and blanks reach the program as written; a path with non-ASCII
# letters comes through the environment. Standard output goes to the file
# $2 (Wine's background processes would hold a pipe open). Sets status.
# Under load Wine's cmd now and then cannot start the program at all: it
# says why on standard error and ends with 9009, of which Wine gives a Linux
# parent the low 8 bits (49; no program run here ends with that). Nothing
# has run then, so the line is run again, each such try reported; after
# three, the checks see the last one.
printf '@%%VELMOR_COMMAND_LINE%%\r\n' >"$top/command-line.cmd"
run_command_line() {
    for line_try_ in 1 2 3; do
        status=0
        VELMOR_COMMAND_LINE=$1 within "$step_limit" "the command line $1" \
            "$wine" cmd /c "$(windows_path "$top/command-line.cmd")" \
            </dev/null >"$2" 2>"$2.stderr" || status=$?
        [ "$status" -eq $((9009 % 256)) ] && [ -s "$2.stderr" ] || return 0
        printf 'try %s of the command line %s: cmd could not start it: %s\n' "$line_try_" "$1" \
            "$(tr -d '\r' <"$2.stderr" | tr '\n' ' ')"
    done
}

# Makes a step (a function that sets status and got, the text of the tool's
# lines) again while got lacks the tool's attempt line: under load Wine now
# and then fails to start a program. Each such try is reported; after three,
# the checks see the last one. A step that changes anything before it starts
# the tool undoes that first, so that a try never gains from the one before.
until_attempted() {
    for try in 1 2 3; do
        "$@"
        case $got in
        *"INFO: Attempting to "*) return 0 ;;
        esac
        echo "try $try of $*: the tool did not run (status $status)"
    done
}

# copy_package SOURCE TARGET: the sample package as a package of this test's
# own. Wine stages packages with the same bytes as one copy, under the name
# it met first, so packages that tests run side by side must differ.
copy_package() {
    cp "$1" "$2"
    printf '; The package of the %s test.\r\n' "$(basename "$0" .sh)" >>"$2"
}

# make_package FOLDER NAME [refused]: a driver package of three files in
# FOLDER: NAME.inf, which names its catalog NAME.cat and a data file NAME.dat,
# and those two. Its bytes are this test's own and the name's. "refused"
# gives the INF a [Version] signature that no platform takes, so the library
# refuses the package. Wine stages nothing without the catalog the INF names.
make_package() {
    mkdir -p "$1"
    signature='$Windows NT$'
    [ "${3:-}" != refused ] || signature='$Velmor refused$'
    printf '%s\r\n' \
        "; The package $2 of the $(basename "$0" .sh) test." \
        '[Version]' \
        "Signature=\"$signature\"" \
        'Class=System' \
        'ClassGuid={4d36e97d-e325-11ce-bfc1-08002be10318}' \
        'Provider=%Maker%' \
        "CatalogFile=$2.cat" \
        'DriverVer=12/18/2026,1.0.0.0' \
        '' \
        '[SourceDisksNames]' \
        '1=%Disk%' \
        '' \
        '[SourceDisksFiles]' \
        "$2.dat=1" \
        '' \
        '[Manufacturer]' \
        '%Maker%=Models,NTamd64' \
        '' \
        '[Models.NTamd64]' \
        "%Device%=TestInstall,ROOT\\VELMOR_TEST_DEVICE" \
        '' \
        '[TestInstall.NTamd64]' \
        'CopyFiles=TestFiles' \
        '' \
        '[TestInstall.NTamd64.Services]' \
        'AddService=,2' \
        '' \
        '[TestFiles]' \
        "$2.dat" \
        '' \
        '[DestinationDirs]' \
        'TestFiles=12' \
        '' \
        '[Strings]' \
        'Maker="Velmor"' \
        'Device="Velmor test device"' \
        'Disk="Velmor test disk"' >"$1/$2.inf"
    printf 'The catalog of %s (unsigned).\r\n' "$2" >"$1/$2.cat"
    printf 'The data file of %s.\r\n' "$2" >"$1/$2.dat"
}

# ---- Uninstall entries -------------------------------------------------------
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# entry_value ENTRY NAME: the text value NAME of the uninstall entry ENTRY
# (a key below $uninstall_key), or nothing when there is none. Read from an
# export, which is UTF-16: reg query writes letters outside ASCII in a code
# page of its own. A reg that did not run (under load Wine now and then
# fails to start a program) is tried again, up to three times, a second
# apart, and said on standard error; only reg's own answer that the key is
# not there reads as no value, and a value never read reads as
# "(reg export did not run)".
entry_value() {
    for try in 1 2 3; do
        rm -f "$top/entry.reg"
        export_status=0
        within 60 "reg export of the entry $1" "$wine" reg export "$uninstall_key\\$1" \
            "$(windows_path "$top/entry.reg")" /y </dev/null >"$top/entry.txt" 2>&1 ||
            export_status=$?
        if [ "$export_status" -eq 0 ] && [ -s "$top/entry.reg" ]; then
            iconv -f UTF-16 -t UTF-8 "$top/entry.reg" | tr -d '\r' |
                sed -n "s/^\"$2\"=\"\(.*\)\"\$/\1/p" | sed 's/\\\(.\)/\1/g'
            return 0
        fi
        if grep -q 'Unable to find the specified registry key' "$top/entry.txt"; then
            return 0
        fi
        printf 'try %s of reg export %s: it did not run (status %s): %s\n' "$try" "$1" \
            "$export_status" "$(tr -d '\r' <"$top/entry.txt" | head -n 3)" >&2
        sleep 1
    done
    # Never an empty value for one that could not be read: the check that
    # compares it fails and says why.
    echo "(reg export did not run)"
}

# entry_present ENTRY: whether the uninstall entry is there; a reg that did
# not run is tried again, as above, and never reads as "not there".
entry_present() {
    for try in 1 2 3; do
        query_status=0
        within 60 "reg query of the entry $1" "$wine" reg query "$uninstall_key\\$1" \
            </dev/null >"$top/entry.txt" 2>&1 || query_status=$?
        [ "$query_status" -ne 0 ] || return 0
        ! grep -q 'Unable to find the specified registry key' "$top/entry.txt" || return 1
        printf 'try %s of reg query %s: it did not run (status %s)\n' "$try" "$1" "$query_status" >&2
        sleep 1
    done
    return 2
}

# check_entry ENTRY NAME VERSION PUBLISHER: the entry shows what was defined,
# and has the commands that users and management tools run.
check_entry() {
    check "entry $1: DisplayName" "$2" "$(entry_value "$1" DisplayName)"
    check "entry $1: DisplayVersion" "$3" "$(entry_value "$1" DisplayVersion)"
    check "entry $1: Publisher" "$4" "$(entry_value "$1" Publisher)"
    for value in UninstallString QuietUninstallString; do
        case $(entry_value "$1" "$value") in
        "") found=absent ;;
        "(reg export did not run)") found="not known: reg export did not run" ;;
        *) found=present ;;
        esac
        check "entry $1: $value" present "$found"
    done
}

# check_no_entry ENTRY
check_no_entry() {
    presence=0
    entry_present "$1" || presence=$?
    case $presence in
    0) found=present ;;
    1) found=absent ;;
    *) found="not known: reg did not run" ;;
    esac
    check "entry $1" absent "$found"
}

# The tool's lines as a file receives them: each of the arguments with CR LF.
tool_lines() {
    printf '%s\r\n' "$@"
}

# ---- What the packed DIFXAPI.dll did -----------------------------------------
# The recipes pack the release pair, Velmor.exe with our DIFXAPI.dll, which
# stages a package into the prefix's INF folder under its own file name
# (Wine keeps it) and removes it again.

# library_installed INF, library_uninstalled INF (Windows paths): the staged
# copy of that package is in C:\windows\inf, or is gone.
staged_copy() {
    printf '%s/drive_c/windows/inf/%s' "$WINEPREFIX" "${1##*\\}"
}
library_installed() {
    check_files present "$(staged_copy "$1")"
}
library_uninstalled() {
    check_files absent "$(staged_copy "$1")"
}
# clear_staged_copy INF: takes away a staged copy of the package (and Wine's
# .pnf beside it, and the folders of Wine 10's driver store named after it)
# that an interrupted earlier run left, so that what the checks find is this
# run's doing: Wine 10 stages a package again from a store folder of its
# name that holds other bytes.
clear_staged_copy() {
    staged=$(staged_copy "$1")
    rm -f "$staged" "${staged%.*}.pnf"
    clear_store_named "${staged##*/}"
}

# Wine 10's driver store, where it keeps each staged package's files again,
# in the test's prefix (a test may set its own after sourcing this file).
# Wine 10 refuses to stage a package again while the store holds it and the
# INF folder does not ("already installed to driver store, but not found in
# C:\windows\inf", 0x2), so no copy is ever taken away by hand without it.
wine_store() {
    printf '%s' "$WINEPREFIX/drive_c/windows/system32/driverstore/filerepository"
}

# clear_store_named NAME: takes away the store's folders of packages of that
# INF name (NAME_1, NAME_2, ...).
clear_store_named() {
    [ ! -d "$(wine_store)" ] ||
        find "$(wine_store)" -mindepth 1 -maxdepth 1 -type d -iname "$1_*" -exec rm -rf {} +
}

# clear_store_holding TEXT: takes away the store's folders whose INF holds
# TEXT (a test's own line).
clear_store_holding() {
    [ -d "$(wine_store)" ] || return 0
    find "$(wine_store)" -mindepth 2 -maxdepth 2 -type f -iname '*.inf' | while read -r copy_; do
        ! grep -q -a -F "$1" "$copy_" || rm -rf "$(dirname "$copy_")"
    done
}

# copies_of INF: the names of the staged copies in Wine's INF folder with
# the very bytes of INF, one a line.
copies_of() {
    (cd "$WINEPREFIX/drive_c/windows/inf" && for copy_ in *.inf; do
        ! cmp -s "$copy_" "$1" || echo "$copy_"; done)
}

# drop_copies_of INF: takes away by hand every staged copy with INF's bytes,
# its .pnf, and the folders of Wine's driver store that hold INF's bytes.
drop_copies_of() {
    for copy_ in $(copies_of "$1"); do
        rm -f "$WINEPREFIX/drive_c/windows/inf/$copy_" \
            "$WINEPREFIX/drive_c/windows/inf/${copy_%.*}.pnf"
    done
    [ -d "$(wine_store)" ] || return 0
    find "$(wine_store)" -mindepth 2 -maxdepth 2 -type f -iname '*.inf' | while read -r copy_; do
        ! cmp -s "$copy_" "$1" || rm -rf "$(dirname "$copy_")"
    done
}

# Wine 10 keeps a driver store of its own
# (system32\driverstore\filerepository\<INF name>_N) and looks a package up
# there by the name it was staged under. A package that it staged as
# oemN.inf, its own name being taken by other bytes (as in an upgrade that
# keeps the INF's name), it then cannot uninstall: SetupUninstallOEMInf
# answers 0x2 and the copy stays. Windows stages every package as oemNN.inf
# and removes it; Wine 8 removes it too. renamed_copies_stay TOOL LIBRARY:
# measures it once, with two packages of one name and the release tool;
# true where the second one's copy stays. Rows that uninstall a renamed copy
# then expect what a platform that keeps a package brings (the recipe
# refuses, and the product stays), take the copy away by hand and go on.
renamed_copies_stay() {
    if [ -z "${renamed_stay:-}" ]; then
        probe_="$top/renamed-copy-probe"
        mkdir -p "$probe_/tool"
        cp "$1" "$probe_/tool/Velmor.exe"
        cp "$2" "$probe_/tool/DIFXAPI.dll"
        make_package "$probe_/first" velmor-renamed-probe
        make_package "$probe_/second" velmor-renamed-probe
        printf '; The second package of that name.\r\n' >>"$probe_/second/velmor-renamed-probe.inf"
        clear_staged_copy 'C:\velmor-renamed-probe.inf'
        for which_ in first second; do
            drop_copies_of "$probe_/$which_/velmor-renamed-probe.inf"
        done
        probe_tool_="$(windows_path "$probe_/tool")\\Velmor.exe"
        # probe_run_ WHAT OPTION WHICH: the tool on that package, tried again
        # while Wine did not start it (no attempt line).
        probe_run_() {
            for probe_try_ in 1 2 3; do
                within 60 "the renamed-copy probe's $1" "$wine" "$probe_tool_" "$2" \
                    "$(windows_path "$probe_/$3")\\velmor-renamed-probe.inf" \
                    </dev/null >"$probe_/lines.txt" 2>&1 || true
                ! grep -q -a 'INFO: Attempting to ' "$probe_/lines.txt" || return 0
            done
        }
        for which_ in first second; do
            probe_run_ install /i $which_
        done
        renamed_stay=unknown
        if [ -n "$(copies_of "$probe_/second/velmor-renamed-probe.inf")" ]; then
            probe_run_ uninstall /u second
            renamed_stay=no
            [ -z "$(copies_of "$probe_/second/velmor-renamed-probe.inf")" ] || renamed_stay=yes
        fi
        probe_run_ uninstall /u first
        for which_ in first second; do
            drop_copies_of "$probe_/$which_/velmor-renamed-probe.inf"
        done
        case $renamed_stay in
        yes) echo "Wine here cannot uninstall a package that it staged as oemN.inf: rows that do expect it to stay, then take it away by hand" ;;
        unknown) echo "FAILED: the renamed-copy probe staged no second copy"; failures=$((failures + 1)) ;;
        esac
    fi
    [ "$renamed_stay" = yes ]
}

# clear_test_packages: takes away every staged copy (with its .pnf) and every
# folder of Wine 10's driver store that holds a package of this test's own
# (make_package and copy_package mark each with the test's name), whatever
# an earlier, interrupted run left.
clear_test_packages() {
    marker_="of the $(basename "$0" .sh) test."
    for copy_ in $(grep -l -a -F "$marker_" "$WINEPREFIX/drive_c/windows/inf"/*.inf \
        "$WINEPREFIX/drive_c/windows/inf"/*.INF 2>/dev/null || true); do
        rm -f "$copy_" "${copy_%.*}.pnf" "${copy_%.*}.PNF"
    done
    clear_store_holding "$marker_"
}

# remove_products KEY_SUFFIX: for each name in $products ('|' between names),
# its uninstall entry (the key is the name and KEY_SUFFIX), its kept folder in
# Program Files\Velmor Packages and its folder in Program Files, whatever an
# earlier run left.
remove_products() {
    old_ifs_=$IFS
    IFS='|'
    for product_ in $products; do
        "$wine" reg delete "$uninstall_key\\$product_$1" /f </dev/null >/dev/null 2>&1 || true
        rm -rf "$WINEPREFIX/drive_c/Program Files/Velmor Packages/$product_" \
            "$WINEPREFIX/drive_c/Program Files/$product_"
    done
    IFS=$old_ifs_
}

# copy_shipped FOLDER LIBRARY [-n]: the programs that every recipe ships
# ($velmor_exe, $staged_exe, $restart_exe, and LIBRARY as DIFXAPI.dll) into
# FOLDER; with -n, a program that the caller put there first stays.
copy_shipped() {
    mkdir -p "$1"
    cp ${3:-} "$velmor_exe" "$1/Velmor.exe"
    cp ${3:-} "$staged_exe" "$1/VelmorStaged.exe"
    cp ${3:-} "$restart_exe" "$1/VelmorRestart.exe"
    cp ${3:-} "$2" "$1/DIFXAPI.dll"
}

# The ways a VelmorStaged.exe can fail to answer, a row each: the name, what
# is put in its place (none: nothing; text: a file that is not a program;
# standin: the fake helper) and the exit status the fake helper then gives.
answerless_helpers='missing none -
not-a-program text -
answering-2 standin 2
answering-3 standin 3
crashing standin -1073741819'
# answerless_helper FOLDER WHAT FAKE: FOLDER's VelmorStaged.exe replaced by
# WHAT (the second column above); FAKE is the fake helper.
answerless_helper() {
    rm -f "$1/VelmorStaged.exe"
    case $2 in
    text) printf 'not a program\r\n' >"$1/VelmorStaged.exe" ;;
    standin) cp "$3" "$1/VelmorStaged.exe" ;;
    esac
}

# remove_root_devices TOOL ID: the test's root devices with hardware ID ID
# removed by the device helper TOOL (VelmorDevice.exe), which ends with 0
# when none is left. Under load Wine now and then fails to start it, and a
# device left in place makes the next uninstall refuse as it must: so it is
# tried again, each try reported, and after three the test counts a failure.
remove_root_devices() {
    for device_try_ in 1 2 3; do
        if within 60 "removing the devices $2" "$wine" "$1" remove "$2" \
            </dev/null >"$top/devices-removed.txt" 2>&1; then
            return 0
        fi
        echo "try $device_try_ of removing the devices $2: $(tr -d '\r' <"$top/devices-removed.txt" | tr '\n' ' ')"
    done
    echo "FAILED: the devices $2 could not be removed"
    failures=$((failures + 1))
}

# registry_string KEY NAME: the REG_SZ value NAME of HKLM\KEY, or nothing
# where the key or the value is not there. A reg that did not run (under
# load Wine now and then fails to start a program) is tried again, three
# times at most, each such try reported, and never reads as a value.
registry_string() {
    for reg_try_ in 1 2 3; do
        reg_status_=0
        within 60 "reg query of $1" "$wine" reg query "HKLM\\$1" /v "$2" \
            </dev/null >"$top/registry.txt" 2>&1 || reg_status_=$?
        if [ "$reg_status_" -eq 0 ]; then
            tr -d '\r' <"$top/registry.txt" | awk -v name="$2" '$1 == name && $2 == "REG_SZ" { print $3 }'
            return 0
        fi
        ! grep -q -a 'Unable to find' "$top/registry.txt" || return 0
        printf 'try %s of reg query %s /v %s: it did not run (status %s)\n' "$reg_try_" "$1" "$2" \
            "$reg_status_" >&2
        sleep 1
    done
}
