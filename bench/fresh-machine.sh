#!/usr/bin/env bash
# How long the README's run command takes on a fresh Debian 12 machine, from
# nothing installed to the line 10: a copy of a clean minimal Debian 12 root
# (the package tests' own, made if missing), this source tree copied in, and
# scripts/run started there with chroot.  Prints when each line arrived (s).
# Usage: bench/fresh-machine.sh (as root)
set -euo pipefail
cd "$(dirname "$0")/.."
roots=build/roots
bash tests/debian-root.sh bookworm "$roots/bookworm"

fresh=$PWD/build/fresh-machine
cleanup() {
    # Nothing may stay mounted inside before the copy is removed.
    umount "$fresh/proc" 2>/dev/null || true
    rm -rf "$fresh"
}
trap cleanup EXIT
cleanup
cp -a "$roots/bookworm" "$fresh"
cp /etc/resolv.conf "$fresh/etc/resolv.conf"
mkdir -p "$fresh/root/countdown"
git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - --no-recursion |
    tar -xf - -C "$fresh/root/countdown"
mount -t proc proc "$fresh/proc"

started_ms=$(date +%s%3N)
chroot "$fresh" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    /bin/bash -c 'cd /root/countdown && scripts/run' 2>"$fresh.log" |
    while IFS= read -r line; do
        # Set-up's own messages go by; the countdown's lines are timed.
        case $line in
        [0-9] | 10 | '0!') printf '%-3s at %6.1f s\n' "$line" "$((($(date +%s%3N) - started_ms)))e-3" ;;
        esac
    done
