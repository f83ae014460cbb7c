#!/usr/bin/env bash
# Runs GoogleTest executables of ours inside a minimal Debian root with the
# named packages installed (made by debian-root.sh, or the one already
# there), with the files they need (COPIED: programs, data) at the same
# paths as here.  Each run has a mount namespace of its own, in which /proc,
# /dev and the files are mounted inside the root: runs in one root go side
# by side, and nothing a run mounts outlives it, however it ends.  Where no
# namespace can be made private (inside a chroot, whose / is no mount
# point), the runs in one root take turns, holding its lock, with the files
# copied in and /proc and /dev unmounted at the end, or by the next run
# where a run was killed.  Exits 77 (CTest: skipped) where no root can be
# made.
# Usage: run-in-debian-root.sh SUITE ROOT PACKAGES GTEST_FILTER COPIED TEST...
#   PACKAGES, COPIED: comma-separated
set -uo pipefail
suite=$1
root=$2
packages=$3
filter=$4
copied=$5
# shellcheck source=root.sh
source "$(dirname "$0")/root.sh"
own_mounts_or_lock "$0" "$@"
shift 5

IFS=, read -r -a package_list <<<"$packages"
bash "$(dirname "$0")/debian-root.sh" "$suite" "$root" install "${package_list[@]}" || exit
# Taking turns, a run killed before its end (CTest's timeout) left its
# mounts in the root: no other run holds them now.
[ -n "$own_mounts" ] || unmount_root

tests=/opt/countdown-tests
IFS=, read -r -a copied_list <<<"$copied"
if [ -n "$own_mounts" ]; then
    put_files() { bind_into_root "${copied_list[@]}" && mkdir -p "$root$tests" && mount -t tmpfs tmpfs "$root$tests"; }
else
    put_files() { copy_into_root "${copied_list[@]}" && rm -rf "${root:?}$tests" && mkdir -p "$root$tests"; }
fi
if ! { mount_in_root proc dev && put_files && cp "$@" "$root$tests/"; }; then
    echo "FAILED: cannot mount /proc, /dev and the tests inside $root"
    exit 1
fi

# shellcheck disable=SC2016 # dpkg-query's format, not the shell's
versions=$(in_root dpkg-query -W -f='${Package} ${Version}, ' pipewire wireplumber 2>/dev/null)
echo "in Debian $(cat "$root/etc/debian_version"): $versions"
status=0
for test in "$@"; do
    in_root "$tests/$(basename "$test")" --gtest_filter="$filter" || status=1
done
exit $status
