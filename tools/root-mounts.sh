# Sourced by the scripts that work in a Debian root (root names it; set it
# first): the bind mounts they make there, and their removal.
mounted=""

# bind_mount POINT...: /POINT at $root/POINT, each kept for unmount_all.
bind_mount() {
    for point in "$@"; do
        mount --bind "/$point" "$root/$point"
        mounted="$root/$point $mounted"
    done
}

# unmount_all: whatever still runs inside the root goes first (a Wine
# server, say: it would hold the mounts), then the mounts.
unmount_all() {
    for link in /proc/[0-9]*/root; do
        if [ "$(readlink "$link" 2>/dev/null)" = "$root" ]; then
            pid=${link#/proc/}
            kill "${pid%/root}" 2>/dev/null || true
        fi
    done
    for point in $mounted; do
        umount "$point" 2>/dev/null || umount -l "$point"
    done
    mounted=""
}

# nothing_mounted: whether nothing is mounted under the root, which must hold
# before it is removed (rm would follow into /dev).
nothing_mounted() {
    ! grep -q " $root/" /proc/mounts
}
