#!/usr/bin/env bash
# Installs the Debian package with dpkg in a clean minimal Debian root that
# has no libasound (made by debian-root.sh, or the one already there), runs
# `countdown` from PATH there, and removes it again: the exact eleven lines,
# nothing on standard error, exit 0, about 10 s (no sound device), the man
# page in place, and no file left behind.  Where alsa-lib's packages are
# named, their files are fetched into the root, and the countdown runs once
# more with alsa-lib installed, and once more with ALSA's null device as the
# user's default, so that the tones play (about 15.7 s); alsa-lib is then
# taken out again.  Exits 77 (CTest: skipped) where no root can be made.
# Usage: install-in-root.sh DEB SUITE[:ARCH] ROOT [ALSA_PACKAGE...]
set -uo pipefail
deb=$1
suite=$2
root=$3
shift 3
# shellcheck source=countdown-in-root.sh
source "$(dirname "$0")/countdown-in-root.sh"
# A run left half-way before leaves its packages behind.
logged in_root dpkg --purge countdown
without_alsa

cp "$deb" "$root/tmp/countdown.deb"
check "dpkg installs the package" logged in_root dpkg -i /tmp/countdown.deb
rm -f "$root/tmp/countdown.deb"
check "no libasound in the root" test -z "$(find "$root" -xdev -name 'libasound.so*' -print -quit)"
installed=$(in_root dpkg -L countdown 2>/dev/null)
check "the man page is in place" gzip -t "$root/usr/share/man/man1/countdown.1.gz"
run_countdown "without alsa-lib" "${silent[@]}"
# A desktop starts the entry's Exec in a terminal, found on PATH.
entry=$root/usr/share/applications/countdown.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
check "the desktop entry opens a terminal" grep -qx 'Terminal=true' "$entry"
check "the desktop entry's icon is in place" test -s "$root/usr/share/icons/hicolor/scalable/apps/countdown.svg"
# shellcheck disable=SC2016 # expanded by the shell inside the root
found=$(in_root sh -c 'command -v "$1"' sh "$exec_line")
check "the desktop entry's Exec ($exec_line) is the installed binary on PATH ($found)" test "$found" = /usr/bin/countdown
run_countdown "as the desktop entry starts it" "${silent[@]}" "$exec_line"

with_alsa countdown

check "dpkg removes the package" logged in_root dpkg -r countdown
left=$(while read -r path; do
    [ -n "$path" ] && [ ! -d "$root$path" ] && [ -e "$root$path" ] && echo "$path"
done <<<"$installed")
check "every file it installed is gone${left:+ (left: $left)}" test -z "$left"
check "its doc folder is gone" test ! -e "$root/usr/share/doc/countdown"

finish
