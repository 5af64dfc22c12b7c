#!/bin/sh
# What the ARM64 build needs (tools/setup.sh arm64): Debian's clang, lld and
# LLVM's tools, and, built from Debian's source packages with that clang, the
# mingw-w64 headers, C runtime and import libraries for aarch64-w64-mingw32
# (configured --enable-libarm64 --disable-lib32 --disable-lib64, msvcrt.dll
# as the C library, as for x86-64) and compiler-rt's builtins (__chkstk and
# the like, which the C runtime calls), into build/tools/aarch64-w64-mingw32.
# Debian packages neither for that target, and no C++ library either: the
# ARM64 build takes none.
# The source versions are pinned for each Debian release, each checked by
# the SHA-256 of its .dsc, whose own checksums dpkg-source checks in turn.
# Where apt has no source entries, it adds them, for this release's main
# component on the mirror that apt uses, as
# /etc/apt/sources.list.d/velmor-deb-src.sources. Runs apt-get as root or
# through sudo. A finished build is kept and not made again while its pins
# stay the same; delete the folder to make it again.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
triple=aarch64-w64-mingw32
sysroot="$top/build/tools/$triple"

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
case $codename in
bookworm)
    mingw_version=10.0.0-3
    mingw_dsc_sha256=8ea9e74761e39cf6fc93be1f254ef105b847a85a1fc6fdb09cbf16d6e4411b8a
    llvm_source=llvm-toolchain-14
    llvm_version=1:14.0.6-12
    llvm_dsc_sha256=5a8be914a6df7cbf5b7e10f6b1f211b8cf45994665109a73a172040193191921
    clang_major=14
    ;;
trixie)
    mingw_version=12.0.0-5
    mingw_dsc_sha256=534adcd192d222180ebdda13c8efa9270dcc94a560739944e8d91ea8b3f85ea1
    llvm_source=llvm-toolchain-19
    llvm_version=1:19.1.7-3
    llvm_dsc_sha256=1559a483908ca0c8d4124448a551da5f87ab644771352a5335b1b01d07fe732f
    clang_major=19
    ;;
*)
    echo "tools/setup.sh arm64: no pinned sources for Debian '$codename' (Debian 12 and 13 only)" >&2
    exit 1
    ;;
esac
packages="cmake make clang lld llvm dpkg-dev xz-utils bzip2"
pins="mingw-w64 $mingw_version $mingw_dsc_sha256 $llvm_source $llvm_version $llvm_dsc_sha256"

. "$top/tools/setup-step.sh"
if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo=sudo
else
    sudo=none
fi
as_root() {
    if [ "$sudo" = none ]; then
        echo "tools/setup.sh arm64 must run apt-get: run it again as root, or install sudo" >&2
        exit 1
    fi
    step $sudo "$@"
}

missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $package"
done
if [ -n "$missing" ]; then
    echo "Installing the ARM64 build's packages…$missing" >&2
    as_root apt-get -o DPkg::Lock::Timeout=600 update -q
    # shellcheck disable=SC2086
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
        install -y -q --no-install-recommends $missing
fi

# The builtins must be those of the clang that builds.
if [ "$(clang -dumpversion | cut -d. -f1)" != "$clang_major" ]; then
    echo "tools/setup.sh arm64: clang is not clang $clang_major, whose builtins are pinned" >&2
    exit 1
fi

if [ -f "$sysroot/velmor-pins" ] && [ "$(cat "$sysroot/velmor-pins")" = "$pins" ]; then
    exit 0
fi

# apt's source entries, added where there are none for mingw-w64.
if ! apt-cache showsrc mingw-w64 2>/dev/null | grep -qx "Version: $mingw_version"; then
    . "$top/tools/debian-mirror.sh"
    mirror=$(debian_mirror)
    echo "Adding apt's source entries for $codename ($mirror)…" >&2
    entries=$(mktemp)
    cat >"$entries" <<EOF
# Added by Velmor's tools/setup.sh arm64: Debian's sources, from which the
# ARM64 C runtime is built.
Types: deb-src
URIs: $mirror
Suites: $codename
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    as_root install -m 644 "$entries" /etc/apt/sources.list.d/velmor-deb-src.sources
    rm -f "$entries"
    as_root apt-get -o DPkg::Lock::Timeout=600 update -q
fi

work="$top/build/tools/arm64-work"
rm -rf "$work" "$sysroot"
mkdir -p "$work/download"
trap 'rm -rf "$work"' EXIT

# Downloads one source package at its pinned version and checks its .dsc.
fetch() {
    name=$1 version=$2 sha256=$3
    echo "Downloading Debian's $name $version source…" >&2
    if ! (cd "$work/download" && step apt-get -o DPkg::Lock::Timeout=600 source --download-only "$name=$version"); then
        echo "tools/setup.sh arm64: Debian's $name $version source package cannot be had" \
            "(apt-get source, from apt's deb-src entries for $codename; see above): the ARM64 C runtime is not built" >&2
        exit 1
    fi
    dsc="$work/download/${name}_${version#*:}.dsc"
    if ! echo "$sha256  $dsc" | sha256sum -c --status; then
        echo "Failed: $(basename "$dsc") does not have the SHA-256 it should have." >&2
        exit 1
    fi
}
fetch mingw-w64 "$mingw_version" "$mingw_dsc_sha256"
fetch "$llvm_source" "$llvm_version" "$llvm_dsc_sha256"

# Paths in what is built are relative to the work folder, so the results
# are the same from any folder.
flags="-O2 -ffile-prefix-map=$work/="
cc="clang --target=$triple --sysroot=$sysroot"

echo "Building the mingw-w64 headers and ARM64 C runtime (about a minute)…" >&2
step dpkg-source -x "$work/download/mingw-w64_${mingw_version}.dsc" "$work/mingw-w64"
mkdir -p "$work/headers" "$work/crt"
(cd "$work/headers" && step ../mingw-w64/mingw-w64-headers/configure --host=$triple \
    --prefix="$sysroot" --with-default-msvcrt=msvcrt &&
    step make install)
(cd "$work/crt" && step ../mingw-w64/mingw-w64-crt/configure --host=$triple \
    --prefix="$sysroot" --with-sysroot="$sysroot" \
    --enable-libarm64 --disable-lib32 --disable-lib64 --with-default-msvcrt=msvcrt \
    CC="$cc" CFLAGS="$flags" AR=llvm-ar RANLIB=llvm-ranlib DLLTOOL=llvm-dlltool &&
    step make -j"$(nproc)" && step make install)

echo "Building compiler-rt's builtins for ARM64…" >&2
# Only the builtins and the CMake modules they need, from the upstream
# tarball that the .dsc names (its checksum checked against the .dsc).
llvm_tarball=$(sed -n 's/^ \([0-9a-f]\{64\}\) [0-9]* \(.*\.orig\.tar\.xz\)$/\1 \2/p' \
    "$work/download/${llvm_source}_${llvm_version#*:}.dsc" | head -n 1)
(cd "$work/download" && echo "${llvm_tarball%% *}  ${llvm_tarball#* }" | sha256sum -c --status) || {
    echo "Failed: ${llvm_tarball#* } does not have the SHA-256 that its .dsc gives." >&2
    exit 1
}
llvm_folder=$(basename "${llvm_tarball#* }" .orig.tar.xz)
mkdir -p "$work/llvm"
step tar -xJf "$work/download/${llvm_tarball#* }" -C "$work/llvm" --strip-components=1 \
    "$llvm_folder/compiler-rt" "$llvm_folder/cmake" "$llvm_folder/llvm/cmake"
step cmake -S "$work/llvm/compiler-rt/lib/builtins" -B "$work/builtins" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=ARM64 \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_COMPILER_TARGET=$triple -DCMAKE_CXX_COMPILER_TARGET=$triple \
    -DCMAKE_ASM_COMPILER_TARGET=$triple -DCMAKE_SYSROOT="$sysroot" \
    -DCMAKE_C_FLAGS="-ffile-prefix-map=$work/=" -DCMAKE_ASM_FLAGS="-ffile-prefix-map=$work/=" \
    -DCMAKE_AR="$(command -v llvm-ar)" -DCMAKE_RANLIB="$(command -v llvm-ranlib)" \
    -DCMAKE_C_COMPILER_WORKS=1 -DCMAKE_CXX_COMPILER_WORKS=1 \
    -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
    -DCOMPILER_RT_DEFAULT_TARGET_ONLY=ON -DLLVM_CONFIG_PATH= -DCOMPILER_RT_BUILD_BUILTINS=ON
step cmake --build "$work/builtins" -j"$(nproc)"
cp "$work/builtins/lib/windows/libclang_rt.builtins-aarch64.a" "$sysroot/lib/"

echo "$pins" >"$sysroot/velmor-pins"
echo "ARM64 C runtime: $sysroot" >&2
