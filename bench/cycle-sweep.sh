#!/usr/bin/env bash
# The countdown's tones against its lines through PipeWire, by both ALSA
# routes, at several graph cycles: the recorders' reads set the cycle (half
# the read, from 64 frames to 1024, the cycle the countdown asks for).  The
# columns are sound_timer's; "c.end" is the heard end to the next line by
# the graph's own clock.
# Usage: bench/cycle-sweep.sh [rounds] (default 3), after a build of the
# default preset.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
timer=build/default/bench/sound_timer
[ -x "$timer" ] || { echo "build first: cmake --workflow --preset default" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

routes=(pipewire-pulse pipewire-alsa)
pids=()
for route in "${routes[@]}"; do
    for frames in 120 240 480 960 2048; do
        "$timer" --read-frames="$frames" "$route" "$rounds" "countdown=exec $PWD/build/default/countdown"
    done >"$out/$route" &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
"$timer" --header
for route in "${routes[@]}"; do
    cat "$out/$route"
done
exit "$status"
