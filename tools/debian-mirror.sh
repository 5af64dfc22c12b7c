# shellcheck shell=sh
# Sourced by the scripts that reach Debian's archive (the Debian 13 root, the
# arm64 root, the ARM64 set-up's source entries). debian_mirror: prints the
# first Debian archive URI of this machine's apt sources, in either format
# (one-line .list or deb822 .sources), or Debian's own where there is none.
debian_mirror() {
    found=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
        2>/dev/null | sed -n -e 's|^deb \(\[[^]]*\] \)\{0,1\}\([a-z]*://[^ ]*/debian\)/\{0,1\} .*|\2|p' \
        -e 's|^URIs: *\([a-z]*://[^ ]*/debian\)/\{0,1\}$|\1|p' | head -n 1)
    echo "${found:-http://deb.debian.org/debian}"
}
