#!/usr/bin/env bash
# Runs GoogleTest executables of ours inside a minimal Debian root with the
# named packages installed (made by debian-root.sh, or the one already
# there), with the programs they run at the same paths as here.  /proc and
# /dev are mounted inside for the run, and unmounted after.  Exits 77
# (CTest: skipped) where no root can be made.
# Usage: run-in-debian-root.sh SUITE ROOT PACKAGES GTEST_FILTER PROGRAMS TEST...
#   PACKAGES, PROGRAMS: comma-separated
set -uo pipefail
suite=$1
root=$2
packages=$3
filter=$4
programs=$5
shift 5

IFS=, read -r -a package_list <<<"$packages"
bash "$(dirname "$0")/debian-root.sh" "$suite" "$root" install "${package_list[@]}" || exit

tests=/opt/countdown-tests
rm -rf "${root:?}$tests"
mkdir -p "$root$tests"
IFS=, read -r -a program_list <<<"$programs"
for program in "${program_list[@]}"; do
    mkdir -p "$root$(dirname "$program")"
    cp "$program" "$root$program"
done
cp "$@" "$root$tests/"

unmount() {
    umount -R "$root/dev" 2>/dev/null
    umount "$root/proc" 2>/dev/null
}
trap unmount EXIT
mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" ||
    { echo "FAILED: cannot mount /proc and /dev inside $root"; exit 1; }

echo "in Debian $(cat "$root/etc/debian_version"):" \
    $(chroot "$root" dpkg-query -W -f='${Package} ${Version}, ' pipewire wireplumber 2>/dev/null)
status=0
for test in "$@"; do
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        "$tests/$(basename "$test")" --gtest_filter="$filter" || status=1
done
exit $status
