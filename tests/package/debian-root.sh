#!/usr/bin/env bash
# Makes a clean minimal Debian root (debootstrap --variant=minbase) at ROOT,
# or leaves the one already there, and fetches the named packages' files into
# ROOT/var/cache/countdown-debs without installing them.  Nothing is mounted
# inside the root.  Exits 77 (CTest: skipped) where no root can be made.
# Usage: debian-root.sh SUITE ROOT [PACKAGE...]
set -uo pipefail
suite=$1
root=$2
shift 2

[ -f "$root/.complete" ] && exit 0
if ! command -v debootstrap >/dev/null; then
    echo "skipped: debootstrap is not installed"
    exit 77
fi
mirror=$("$(dirname "$0")/../../scripts/debian-mirror") || { echo "skipped: no Debian mirror in apt's sources"; exit 77; }

new=$root.new
log=$root.log
rm -rf "$new"
mkdir -p "$(dirname "$root")"
started=$SECONDS
if ! debootstrap --variant=minbase "$suite" "$new" "$mirror" >"$log" 2>&1; then
    echo "skipped: debootstrap $suite failed (see $log):"
    tail -5 "$log"
    exit 77
fi
if [ $# -gt 0 ]; then
    cp /etc/resolv.conf "$new/etc/resolv.conf"
    mkdir -p "$new/var/cache/countdown-debs"
    if ! chroot "$new" sh -c 'apt-get update -q && cd /var/cache/countdown-debs && apt-get download "$@"' sh "$@" \
        >>"$log" 2>&1; then
        echo "skipped: fetching $* into the $suite root failed (see $log)"
        exit 77
    fi
fi
touch "$new/.complete"
mv "$new" "$root"
echo "made a clean $suite root in $((SECONDS - started)) s"
