#!/bin/sh
# Installs what building and testing Velmor needs on Debian 12 or Ubuntu:
# CMake, the mingw-w64 cross compiler (posix thread model), Wine and the
# GoogleTest sources. Safe to run again: it installs only what is missing.
set -eu

packages="cmake make g++-mingw-w64-x86-64-posix wine64 googletest clang lld llvm"
missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -n "$missing" ] || exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "Installing:$missing"
$sudo apt-get update -q
# shellcheck disable=SC2086
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
