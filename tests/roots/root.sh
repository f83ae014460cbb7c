# shellcheck shell=bash
# Sourced by the scripts that run things in a clean Debian root: set `root`
# to the root's folder first.
#   in_root COMMAND...     runs COMMAND there, with a bare environment
#   mount_in_root proc|dev|sys... mounts /proc, /dev, /sys there until the script exits
#   copy_into_root PATH... copies each file or folder there, at the same path
#   bind_into_root PATH... mounts each file or folder there, at the same path
#   nothing_mounted_in DIR true when nothing is mounted inside DIR, which may then be removed
#   own_mounts_or_lock SCRIPT ARGUMENTS...
#                          the opening of a script that mounts things in the root (below)
: "${root:?set root, the folder of the root, before sourcing root.sh}"

# In a mount namespace of its own where one can be made, so that nothing
# mounted outlives the run: SCRIPT runs again there, with its ARGUMENTS.
# Elsewhere (inside a chroot, whose / is no mount point) it holds the
# root's lock, so that runs in one root take turns.  own_mounts is then 1,
# or empty.
own_mounts_or_lock() {
    if [ -z "${COUNTDOWN_OWN_MOUNTS:-}" ] && unshare --mount --propagation private true 2>/dev/null; then
        COUNTDOWN_OWN_MOUNTS=1 exec unshare --mount --propagation private bash "$@"
    fi
    own_mounts=${COUNTDOWN_OWN_MOUNTS:-}
    if [ -z "$own_mounts" ]; then
        exec 9>"$root.lock"
        flock 9
    fi
}

in_root() {
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

unmount_root() {
    umount -R "$root/sys" 2>/dev/null
    umount -R "$root/dev" 2>/dev/null
    umount -R "$root/proc" 2>/dev/null # with what a run mounted beneath it (binfmt_misc)
    return 0
}

mount_in_root() {
    trap unmount_root EXIT
    local what
    for what in "$@"; do
        case $what in
        proc) mount -t proc proc "$root/proc" ;;
        dev) mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" ;;
        sys) mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys" ;;
        esac || return
    done
}

copy_into_root() {
    local path
    for path in "$@"; do
        mkdir -p "$root$(dirname "$path")"
        rm -rf "${root:?}$path"
        cp -a "$path" "$root$path"
    done
}

bind_into_root() {
    local path
    for path in "$@"; do
        mkdir -p "$root$(dirname "$path")"
        if [ -d "$path" ]; then
            mkdir -p "$root$path"
        elif [ ! -e "$root$path" ]; then
            touch "$root$path"
        fi
        mount --bind "$path" "$root$path" || return
    done
}

nothing_mounted_in() {
    ! findmnt -rn -o TARGET | grep -q "^$1/"
}
