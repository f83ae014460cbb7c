#!/usr/bin/env bash
# Times the countdown side by side with a shell script doing the same
# (peer-countdown.sh: printf, sleep and sox's play), through private sound
# servers with paced null sinks (PulseAudio; PipeWire through the pulse
# plugin and pipewire-pulse, and through its own ALSA plugin) and with no
# sound device, and a floor (floor.cpp: the lines and pauses alone);
# line_timer.cpp says what each column is.  Then, through both PipeWire
# routes with a neighbour client holding the graph at 128 frames a cycle
# (NAME@128), the countdown beside aplay with the same buffer
# (aplay-countdown.sh): their times, and the tones that each damaged
# (tone_damage.cpp), runs taking turns on one server.
# Usage: bench/timing.sh [runs] (default 5), after a build of the default preset.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=build/default
timer=$build/bench/line_timer
[ -x "$timer" ] || { echo "build first: cmake --workflow --preset default" >&2; exit 1; }
command -v play >/dev/null || { echo "needs sox's play: scripts/setup installs it" >&2; exit 1; }

printf '%-15s %-10s %10s %12s %12s %12s %12s   (medians over %d runs, ms)\n' \
    sink who "first line" "first tone" "short tone" "final tone" "whole run" "$runs"
for sink in pulseaudio pipewire-pulse pipewire-alsa none; do
    printf '%-15s %-10s ' "$sink" countdown
    "$timer" "$sink" "$runs" "$PWD/$build/countdown"
    printf '%-15s %-10s ' "$sink" peer
    "$timer" "$sink" "$runs" /bin/bash "$PWD/bench/peer-countdown.sh"
done
printf '%-15s %-10s ' none floor
"$timer" none "$runs" "$PWD/$build/bench/floor"
for sink in pipewire-pulse@128 pipewire-alsa@128; do
    printf '%-15s %-10s ' "$sink" countdown
    "$timer" "$sink" "$runs" "$PWD/$build/countdown"
    printf '%-15s %-10s ' "$sink" aplay
    "$timer" "$sink" "$runs" /bin/bash "$PWD/bench/aplay-countdown.sh"
done
echo "damaged tones, heard so by both recorders, with the neighbour at 128 frames:"
for sink in pipewire-pulse pipewire-alsa; do
    "$build/bench/tone_damage" "$sink" 128 "$runs" "exec $PWD/$build/countdown" \
        "exec /bin/bash $PWD/bench/aplay-countdown.sh"
done
