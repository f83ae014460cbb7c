#!/usr/bin/env bash
# How long the README's run command takes on a fresh Debian 12 machine, from
# nothing installed to the line 10: a copy of a clean minimal Debian 12 root
# (the package tests' own, made if missing), this source tree copied in, and
# scripts/run started there with chroot.  Prints when each line arrived (s).
# Usage: bench/fresh-machine.sh (as root)
set -euo pipefail
cd "$(dirname "$0")/.."
roots=build/roots
bash tests/roots/debian-root.sh bookworm "$roots/bookworm"

root=$PWD/build/fresh-machine
# shellcheck source=../tests/roots/root.sh
source tests/roots/root.sh
cleanup() {
    # Nothing may stay mounted inside before the copy is removed.
    unmount_root
    rm -rf "$root"
}
trap cleanup EXIT
cleanup
cp -a "$roots/bookworm" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/root/countdown"
git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - --no-recursion |
    tar -xf - -C "$root/root/countdown"
mount -t proc proc "$root/proc"

started_ms=$(date +%s%3N)
in_root /bin/bash -c 'cd /root/countdown && scripts/run' 2>"$root.log" |
    while IFS= read -r line; do
        # Set-up's own messages go by; the countdown's lines are timed.
        case $line in
        [0-9] | 10 | '0!') printf '%-3s at %6.1f s\n' "$line" "$(($(date +%s%3N) - started_ms))e-3" ;;
        esac
    done
