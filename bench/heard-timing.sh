#!/usr/bin/env bash
# Times the countdown's lines against its tones as the sink plays them
# (sound_timer.cpp says what each column is), beside the aplay peer
# (aplay-countdown.sh) and the sox peer (peer-countdown.sh), runs taking
# turns on one server for each route; the routes run side by side.
# Usage: bench/heard-timing.sh [rounds] (default 5), after a build of the
# default preset.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
timer=build/default/bench/sound_timer
[ -x "$timer" ] || { echo "build first: cmake --workflow --preset default" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

printf '%-15s%-10s%8s%8s%9s%9s%8s%8s%8s%7s%7s%7s%4s%8s%5s%8s%8s%9s%6s\n' route program "first" "rest" "end>line" \
    cadence "whole" "cpu" "rss KiB" "ctxsw" "zero" "|zero|" "n" "c.zero" "lag" "c.first" "c.rest" "c.end" "cycle"
routes=(pulseaudio pipewire-pulse pipewire-alsa)
pids=()
for route in "${routes[@]}"; do
    "$timer" "$route" "$rounds" "countdown=exec $PWD/build/default/countdown" \
        "aplay=exec /bin/bash $PWD/bench/aplay-countdown.sh" \
        "sox=exec /bin/bash $PWD/bench/peer-countdown.sh" >"$out/$route" &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
for route in "${routes[@]}"; do
    cat "$out/$route"
done
exit "$status"
