#!/usr/bin/env bash
# Builds the release from the source tarball, as someone without git would:
# in a fresh copy of a clean root of the given Debian release (made by
# debian-root.sh, or the one already there), where git is not installed, with the README's
# commands (scripts/setup release, then the workflow of each preset that
# made a named file).  Then each named file must be byte for byte the one
# this tree built from the checkout.  Exits 77 (CTest: skipped) where no
# root can be made.
# Usage: build-from-source.sh SOURCE_TARBALL SUITE CLEAN_ROOT BUILD_DIR PRESET/FILE...
#   BUILD_DIR: the checkout's build/, where build/PRESET/FILE was made
set -uo pipefail
source_tarball=$1
suite=$2
clean=$3
build_dir=$4
shift 4
commands="scripts/setup release"
for preset in $(printf '%s\n' "${@%%/*}" | sort -u); do
    commands+=" && cmake --workflow --preset $preset"
done

[ -f "$source_tarball" ] ||
    { echo "skipped: no source tarball at $source_tarball (package_dist makes it only in a git checkout)"; exit 77; }
bash "$(dirname "$0")/../roots/debian-root.sh" "$suite" "$clean" || exit
root=$clean-source-build
# shellcheck source=../roots/root.sh
source "$(dirname "$0")/../roots/root.sh"
nothing_mounted_in "$root" || { echo "FAILED: something is mounted inside $root; not removing it"; exit 1; }
rm -rf "$root"
cp -a "$clean" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount_in_root proc || { echo "FAILED: cannot mount /proc inside $root"; exit 1; }

# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
check "git is not installed in the root" in_root sh -c '! command -v git'

name=$(basename "$source_tarball" .tar.gz)
mkdir -p "$root/usr/src"
tar -xzf "$source_tarball" -C "$root/usr/src"
log=$root.log
started=$SECONDS
if in_root sh -c "cd /usr/src/$name && $commands" >"$log" 2>&1; then
    pass "the README's commands built the release from $name.tar.gz in $((SECONDS - started)) s"
else
    fail "the build from $name.tar.gz failed (see $log):"
    tail -20 "$log"
fi
for file in "$@"; do
    same_bytes "$file from the tarball is the checkout's, byte for byte" "$build_dir/$file" \
        "$root/usr/src/$name/build/$file"
done
unmount_root
finish
