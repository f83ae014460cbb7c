#!/usr/bin/env bash
# Runs PROGRAM in the clean Debian root ROOT with a bare environment and the
# VARIABLEs given, and with the socket of a sound server that runs outside
# the root bound in at WHERE: as a container given the host's socket has it,
# or WSL its desktop's.  PROGRAM is bound in at its own path.  In a mount
# namespace of its own where one can be made, so that nothing mounted
# outlives the run; elsewhere (inside a chroot) the mounts are undone at the
# end, and runs in one root take turns.  Exits with PROGRAM's status.
# Usage: beside-server.sh ROOT PROGRAM SOCKET WHERE [VARIABLE=VALUE...]
set -uo pipefail
root=$1
program=$2
socket=$3
where=$4
# shellcheck source=root.sh
source "$(dirname "$0")/root.sh"
own_mounts_or_lock "$0" "$@"
shift 4
undo() {
    umount "$root$where" 2>/dev/null
    umount "$root$program" 2>/dev/null
    unmount_root
}
mount_in_root proc dev || exit 1
trap undo EXIT
mkdir -p "$root$(dirname "$where")" && touch "$root$where" && mount --bind "$socket" "$root$where" || exit 1
bind_into_root "$program" || exit 1
in_root "$@" "$program"
