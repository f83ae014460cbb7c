#!/usr/bin/env bash
# Unpacks the tarball in a clean minimal Debian root that has no libasound
# (made by debian-root.sh, or the one already there) and runs its
# bin/countdown there, as a user of any distribution would: the exact eleven
# lines, nothing on standard error, exit 0, about 10 s (no sound device);
# then, where alsa-lib's packages are named, with alsa-lib, and with ALSA's
# null device as the default (about 15.7 s).  The unpacked tree and alsa-lib
# are taken out again.  Exits 77 (CTest: skipped) where no root can be made.
# Usage: unpack-in-root.sh TARBALL SUITE[:ARCH] ROOT [ALSA_PACKAGE...]
set -uo pipefail
tarball=$1
suite=$2
root=$3
shift 3
# shellcheck source=countdown-in-root.sh
source "$(dirname "$0")/countdown-in-root.sh"
without_alsa

place=/opt/countdown
rm -rf "${root:?}$place"
mkdir -p "$root$place"
check "the tarball unpacks" tar -xzf "$tarball" -C "$root$place" --strip-components=1
echo "in Debian $(cat "$root/etc/debian_version")"
check "no libasound in the root" test -z "$(find "$root" -xdev -name 'libasound.so*' -print -quit)"
run_countdown "without alsa-lib" "${silent[@]}" "$place/bin/countdown"
with_alsa "$place/bin/countdown"
rm -rf "${root:?}$place"

finish
