#!/usr/bin/env bash
# Makes a minimal Debian root (debootstrap --variant=minbase) at ROOT, or
# leaves the one already there.  With "fetch", the named packages' files are
# put in ROOT/var/cache/countdown-debs, not installed; with "install", they
# are installed, into a copy of the clean root of the same suite beside ROOT
# where there is one.  Nothing is left mounted inside the root.  Exits 77
# (CTest: skipped) where no root can be made.
# SUITE may name an architecture other than this machine's (bookworm:arm64),
# whose programs then run through qemu registered in binfmt_misc.
# Usage: debian-root.sh SUITE[:ARCH] ROOT [fetch|install PACKAGE...]
set -uo pipefail
suite=${1%%:*}
arch=
[[ $1 == *:* ]] && arch=${1#*:}
root=$2
what=${3:-}
shift $(($# < 3 ? $# : 3))

[ -f "$root/.complete" ] && exit 0
if ! command -v debootstrap >/dev/null; then
    echo "skipped: debootstrap is not installed"
    exit 77
fi
if [ -n "$arch" ] && [ "$arch" != "$(dpkg --print-architecture)" ] &&
    ! grep -qs '^enabled' "/proc/sys/fs/binfmt_misc/qemu-$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)"; then
    echo "skipped: this machine cannot run $arch programs (no binfmt_misc entry for qemu; scripts/setup makes one)"
    exit 77
fi
mirror=$("$(dirname "$0")/../../scripts/debian-mirror") || { echo "skipped: no Debian mirror in apt's sources"; exit 77; }

new=$root.new
log=$root.log
clean=$(dirname "$root")/$suite${arch:+-$arch}
if findmnt -rn -o TARGET | grep -q "^$new/"; then
    echo "FAILED: something is mounted inside $new; not removing it"
    exit 1
fi
rm -rf "$new"
mkdir -p "$(dirname "$root")"
started=$SECONDS
if [ "$what" = install ] && [ -f "$clean/.complete" ] && [ "$clean" != "$root" ]; then
    cp -a "$clean" "$new"
    rm -f "$new/.complete"
elif ! debootstrap --variant=minbase ${arch:+--arch="$arch"} "$suite" "$new" "$mirror" >"$log" 2>&1; then
    echo "skipped: debootstrap $suite failed (see $log):"
    tail -5 "$log"
    exit 77
fi
if [ -n "$what" ]; then
    cp /etc/resolv.conf "$new/etc/resolv.conf"
    mkdir -p "$new/var/cache/countdown-debs"
    # shellcheck disable=SC2016 # expanded inside the root
    case $what in
    fetch) command='cd /var/cache/countdown-debs && apt-get download "$@"' ;;
    install) command='DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"' ;;
    esac
    if ! chroot "$new" sh -c "apt-get update -q && $command" sh "$@" >>"$log" 2>&1; then
        echo "skipped: apt-get could not $what $* in the $suite root (see $log)"
        exit 77
    fi
fi
touch "$new/.complete"
mv "$new" "$root"
echo "made a $suite${arch:+ $arch} root in $((SECONDS - started)) s${what:+, with $* (${what}ed)}"
