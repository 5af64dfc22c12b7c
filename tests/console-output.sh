#!/bin/sh
# Velmor.exe with a console. Under a pseudo-terminal Wine gives the tool a
# console. Cases:
#   - written to the console, every character of a path outside any code page
#     shows as typed, with nothing cut;
#   - a console line longer than one write piece shows whole (Wine's console
#     shows no character outside the BMP, so a surrogate pair at the piece
#     boundary is held by the ConsolePieces test instead);
#   - redirected to a file from a console whose output code page is 1252, or
#     65001, the file holds the lines in that code page, byte for byte: with
#     both of the console's code pages set by cmd, and with the output code
#     page alone set by LAUNCHER_EXE, the input code page left a different one.
# Usage: console-output.sh WINE VELMOR_EXE STANDIN_DLL LAUNCHER_EXE
#   (with the test's Wine environment)
set -eu
wine=$1
launcher=$4
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
# The tool and the stand-in together in a folder of the test's own.
mkdir "$top/app"
cp "$2" "$top/app/Velmor.exe"
cp "$3" "$top/app/DIFXAPI.dll"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 DIFX_STANDIN_INSTALL_RESULT=0
failures=0

# Runs a command under a pseudo-terminal; prints what the terminal showed,
# less the record's header and footer, cursor sequences and line breaks
# (Wine's console breaks lines at the terminal's width). The command goes
# through a file, so the record's header stays short. Under load Wine now and
# then starts a program that shows nothing at all: that try is reported and
# made again, up to three times. With a second argument, the command's output
# is that file instead of the terminal.
on_terminal() {
    printf '%s\n' "$1" >"$top/command.sh"
    for try in 1 2 3; do
        status=0
        rm -f "$top/terminal.log" ${2:+"$2"}
        script -q -e -c "sh '$top/command.sh'" "$top/terminal.log" </dev/null >/dev/null 2>&1 ||
            status=$?
        shown=$(grep -v -e '^Script started' -e '^Script done' "$top/terminal.log" |
            sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r\n')
        if [ -n "${2:-}" ]; then
            [ ! -s "$2" ] || break
        else
            [ -z "$shown" ] || break
        fi
        echo "try $try: no output (status $status); the terminal's record:" >&2
        cut -c1-300 "$top/terminal.log" | cat -v >&2
    done
    printf '%s' "$shown"
}

check() {
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        printf 'FAILED: %s\nexpected:\n%s\ngot:\n%s\n' "$1" "$2" "$3"
        failures=$((failures + 1))
    fi
}

attempt='INFO: Attempting to install the driver package'
installed='SUCCESS: installed driver package'

path='C:\Drivers\Жé中 ☃.inf'
got=$(on_terminal "\"$wine\" \"$top/app/Velmor.exe\" /i '$path'")
check "console shows every character" "$attempt $path.$installed $path." "$got"

# The attempt line's first piece ends with the snowman, the second goes on.
long="C:\\Drivers\\$(printf '%8133s' '' | tr ' ' a)☃.inf"
got=$(on_terminal "\"$wine\" \"$top/app/Velmor.exe\" /i '$long'")
check "console line longer than a piece" "$attempt $long.$installed $long." "$got"

# cmd sets the console's code page, then runs the tool with its output
# redirected. The path reaches cmd through the environment, as Unicode.
printf '@chcp %%VELMOR_CODE_PAGE%% >nul\r\n@"%%VELMOR_EXE%%" /i "%%VELMOR_INF%%" > "%%VELMOR_OUT%%"\r\n' \
    >"$top/redirect.cmd"
# A Linux path as Wine's drive Z: shows it.
windows() {
    echo "Z:$1" | tr / '\\'
}
redirected() {
    VELMOR_CODE_PAGE=$1 VELMOR_EXE=$(windows "$top/app/Velmor.exe") VELMOR_INF=$2 \
        VELMOR_OUT=$(windows "$top/out.txt") \
        on_terminal "\"$wine\" cmd /c '$(windows "$top/redirect.cmd")'" "$top/out.txt" >/dev/null
    od -An -tx1 -v "$top/out.txt" | tr -d ' \n'
}
hex() {
    printf '%b' "$1" | od -An -tx1 -v | tr -d ' \n'
}

# é and € are in 1252, Ā is not: it takes the default character, not a best fit.
path='C:\Drivers\café Ā €.inf'
in1252=$(hex "$attempt C:\\\\Drivers\\\\caf\\0351 ? \\0200.inf.\r\n$installed C:\\\\Drivers\\\\caf\\0351 ? \\0200.inf.\r\n")
check "redirected with code page 1252" "$in1252" "$(redirected 1252 "$path")"
# The launcher sets the output code page alone, and checks that the input
# code page differs: the file holds the output code page's bytes.
launched() {
    on_terminal "\"$wine\" \"$launcher\" $1 '$(windows "$top/out.txt")' '\"$(windows "$top/app/Velmor.exe")\" /i \"$2\"'" \
        "$top/out.txt" >/dev/null
    od -An -tx1 -v "$top/out.txt" | tr -d ' \n'
}
check "redirected with output code page 1252 alone" "$in1252" "$(launched 1252 "$path")"
path='C:\Drivers\café Ā Жé中 ☃ 😀.inf'
check "redirected with code page 65001" \
    "$(printf '%s\r\n%s\r\n' "$attempt $path." "$installed $path." | od -An -tx1 -v | tr -d ' \n')" \
    "$(redirected 65001 "$path")"

[ "$failures" -eq 0 ]
