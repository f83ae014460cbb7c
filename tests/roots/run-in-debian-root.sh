#!/usr/bin/env bash
# Runs GoogleTest executables of ours inside a minimal Debian root with the
# named packages installed (made by debian-root.sh, or the one already
# there), with the files they need (COPIED: programs, data) at the same
# paths as here.  /proc and /dev are mounted inside for the run, and
# unmounted after.  Exits 77 (CTest: skipped) where no root can be made.
# Usage: run-in-debian-root.sh SUITE ROOT PACKAGES GTEST_FILTER COPIED TEST...
#   PACKAGES, COPIED: comma-separated
set -uo pipefail
suite=$1
root=$2
packages=$3
filter=$4
copied=$5
shift 5

IFS=, read -r -a package_list <<<"$packages"
bash "$(dirname "$0")/debian-root.sh" "$suite" "$root" install "${package_list[@]}" || exit
# shellcheck source=root.sh
source "$(dirname "$0")/root.sh"

tests=/opt/countdown-tests
rm -rf "${root:?}$tests"
mkdir -p "$root$tests"
IFS=, read -r -a copied_list <<<"$copied"
copy_into_root "${copied_list[@]}"
cp "$@" "$root$tests/"

mount_in_root proc dev || { echo "FAILED: cannot mount /proc and /dev inside $root"; exit 1; }

# shellcheck disable=SC2016 # dpkg-query's format, not the shell's
versions=$(in_root dpkg-query -W -f='${Package} ${Version}, ' pipewire wireplumber 2>/dev/null)
echo "in Debian $(cat "$root/etc/debian_version"): $versions"
status=0
for test in "$@"; do
    in_root "$tests/$(basename "$test")" --gtest_filter="$filter" || status=1
done
exit $status
