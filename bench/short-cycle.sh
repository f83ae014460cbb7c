#!/usr/bin/env bash
# Damaged tones with a neighbour holding the PipeWire graph at 512, 256 and
# 128 frames a cycle, by both PipeWire routes: the countdown and aplay with
# the same buffer (aplay-countdown.sh) in turn on one server, RUNS runs each
# (tone_damage.cpp counts them).  With a Debian root made by the tests
# (build/roots/trixie-pipewire-aplay), the same inside it, with its PipeWire.
# Usage: bench/short-cycle.sh [runs] [root] (default 10), after a build of
# the default preset.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
root=${2:-}
build=$PWD/build/default
damage=$build/bench/tone_damage
[ -x "$damage" ] || { echo "build first: cmake --workflow --preset default" >&2; exit 1; }
programs=("$build/countdown" "$PWD/bench/aplay-countdown.sh" "$damage")

measure() { # prefix: how to run a command (nothing, or chroot ROOT env ...)
    for sink in pipewire-pulse pipewire-alsa; do
        for frames in 512 256 128; do
            "$@" "$damage" "$sink" "$frames" "$runs" "exec ${programs[0]}" "exec /bin/bash ${programs[1]}"
        done
    done
}

if [ -z "$root" ]; then
    # shellcheck disable=SC2016 # dpkg-query's format, not the shell's
    echo "Debian $(cat /etc/debian_version), PipeWire $(dpkg-query -W -f='${Version}' pipewire)"
    measure
    exit
fi
# shellcheck source=../tests/roots/root.sh
source tests/roots/root.sh
copy_into_root "${programs[@]}" "$PWD/tests/support/data"
mount_in_root proc dev
# shellcheck disable=SC2016 # dpkg-query's format, not the shell's
echo "Debian $(cat "$root/etc/debian_version"), PipeWire $(in_root dpkg-query -W -f='${Version}' pipewire)"
measure in_root
