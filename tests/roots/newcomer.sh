#!/usr/bin/env bash
# Runs the README's test command as a new user would: in a fresh minimal
# root of the given Debian release (as root there), on the tree as
# `git archive` gives it, with no .git and nothing built.  Prints each
# stage's line from scripts/test and the verdict; the whole output goes to a
# log beside the root.  Not part of CI: it takes as long as CI does.
# Usage: tests/roots/newcomer.sh bookworm|trixie
set -uo pipefail
suite=${1:?usage: newcomer.sh bookworm|trixie}
top=$(cd "$(dirname "$0")/../.." && pwd)
roots=$top/build/roots
clean=$roots/$suite-minbase
root=$roots/newcomer-$suite
log=$root.log

bash "$top/tests/roots/debian-root.sh" "$suite" "$clean" || exit
# shellcheck source=root.sh
source "$top/tests/roots/root.sh"
nothing_mounted_in "$root" || { echo "something is mounted inside $root; not removing it"; exit 1; }
rm -rf "$root"
cp -a "$clean" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/usr/src/countdown"
git -C "$top" archive HEAD | tar -xf - -C "$root/usr/src/countdown"
mount_in_root proc dev sys || { echo "cannot mount /proc, /dev and /sys inside $root"; exit 1; }

echo "newcomer: scripts/test in a fresh Debian $(cat "$root/etc/debian_version") root at $(git -C "$top" rev-parse --short HEAD); the log: $log"
started=$SECONDS
in_root sh -c 'cd /usr/src/countdown && scripts/test' >"$log" 2>&1
status=$?
grep -E '^== ' "$log"
if [ "$status" -eq 0 ]; then
    echo "newcomer: passed in $(((SECONDS - started) / 60)) min"
else
    echo "newcomer: FAILED (exit $status) after $(((SECONDS - started) / 60)) min; the end of the log:"
    tail -30 "$log"
fi
exit "$status"
