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
    export PIPEWIRE_ALSA_PLUGIN=$PWD/build/pipewire-alsa/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_pipewire.so
    echo "Debian $(cat /etc/debian_version), PipeWire $(dpkg-query -W -f='${Version}' pipewire)"
    measure
    exit
fi
for program in "${programs[@]}"; do
    mkdir -p "$root$(dirname "$program")"
    cp "$program" "$root$program"
done
unmount() {
    umount -R "$root/dev" 2>/dev/null
    umount "$root/proc" 2>/dev/null
}
trap unmount EXIT
mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev"
echo "Debian $(cat "$root/etc/debian_version"), PipeWire $(chroot "$root" dpkg-query -W -f='${Version}' pipewire)"
measure chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
