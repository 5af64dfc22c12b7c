#!/bin/sh
# Checks of what ships in the ARM64 build, as files, read with LLVM's
# llvm-readobj on Linux: Velmor.exe, an ARM64 console program, and our
# DIFXAPI.dll, an ARM64 DLL exporting the two operations, both importing only
# system DLLs, carrying the project's version resource and, in a release, no
# symbol table, no debug directory and no debug sections, within the x86-64
# pair's size limits; the exe with its manifest embedded.
#   arm64-image.sh <llvm-readobj> <Velmor.exe> <DIFXAPI.dll> <version> <release: 1 or 0>
set -eu
readobj=$1 exe=$2 dll=$3 version=$4 release=$5
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The lines of llvm-readobj's output for one file and one set of options.
read_image() {
    "$readobj" "$@" 2>&1 || echo "llvm-readobj failed on $*"
}

check_common() {
    file=$1 max_bytes=$2
    headers=$(read_image --file-headers "$file")
    echo "$headers" | grep -q 'Machine: IMAGE_FILE_MACHINE_ARM64 ' || fail "$file is not ARM64"
    echo "$headers" | grep -q 'Magic: 0x20B' || fail "$file is not a 64-bit image"
    imports=$(read_image --coff-imports "$file" | sed -n 's/^ *Name: //p')
    [ -n "$imports" ] || fail "$file imports nothing"
    for dll_name in $imports; do
        case $(echo "$dll_name" | tr '[:upper:]' '[:lower:]') in
        kernel32.dll | msvcrt.dll | advapi32.dll | setupapi.dll | api-ms-win-crt-*) ;;
        *) fail "$file imports $dll_name" ;;
        esac
    done
    resources=$(read_image --coff-resources "$file")
    echo "$resources" | grep -q 'Type: .*(ID 16)' || fail "$file has no version resource"
    # Its texts are UTF-16: without the zero bytes, each key runs into its
    # value.
    strings=$(tr -d '\000' <"$file")
    for pair in "ProductNameVelmor" "ProductVersion$version" "FileVersion$version"; do
        case $strings in
        *"$pair"*) ;;
        *) fail "$file has no $pair in its version resource" ;;
        esac
    done
    if [ "$release" = 1 ]; then
        echo "$headers" | grep -q 'PointerToSymbolTable: 0x0$' || fail "$file has a symbol table"
        echo "$headers" | grep -q 'SymbolCount: 0$' || fail "$file has symbols"
        read_image --sections "$file" | grep -q 'Name: [./]debug' && fail "$file has debug sections"
        read_image --coff-debug-directory "$file" | grep -q 'DebugEntry' && fail "$file has a debug directory"
        size=$(wc -c <"$file")
        [ "$size" -le "$max_bytes" ] || fail "$file has $size bytes, more than $max_bytes"
    fi
}

check_common "$exe" 32768
read_image --file-headers "$exe" | grep -q 'Subsystem: IMAGE_SUBSYSTEM_WINDOWS_CUI ' ||
    fail "$exe is not a console program"
read_image --coff-resources "$exe" | grep -q 'Type: .*(ID 24)' || fail "$exe has no manifest"
LC_ALL=C grep -qa '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' "$exe" ||
    fail "the manifest of $exe does not ask for asInvoker"

check_common "$dll" 65536
read_image --file-headers "$dll" | grep -q 'IMAGE_FILE_DLL' || fail "$dll is not a DLL"
exports=$(read_image --coff-exports "$dll" | sed -n 's/^ *Name: //p' | grep . | tr '\n' ' ')
[ "$exports" = "DriverPackageInstallW DriverPackageUninstallW " ] ||
    fail "$dll exports: $exports"

[ "$failures" -eq 0 ] || exit 1
echo "both images: ARM64, system imports only, as they ship"
