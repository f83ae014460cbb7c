# shellcheck shell=bash
# Sourced by the scripts that run things in a clean Debian root: set `root`
# to the root's folder first.
#   in_root COMMAND...     runs COMMAND there, with a bare environment
#   mount_in_root proc|dev|sys... mounts /proc, /dev, /sys there until the script exits
#   copy_into_root PATH... copies each file or folder there, at the same path
#   bind_into_root PATH... mounts each file or folder there, at the same path
#   nothing_mounted_in DIR true when nothing is mounted inside DIR, which may then be removed
: "${root:?set root, the folder of the root, before sourcing root.sh}"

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
