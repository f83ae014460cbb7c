#!/usr/bin/env bash
# Times the countdown's lines against its tones as the sink plays them
# (sound_timer.cpp says what each column is), beside the aplay peer
# (aplay-countdown.sh) and the sox peer (peer-countdown.sh), runs taking
# turns on one server for each route; the routes run side by side.  The
# routes marked +200 play through a slow sink, one that reports 200 ms of
# latency as a Bluetooth headset does.  With COUNTDOWN_BEFORE set to another
# build of the program, it is timed too, as "before", in the same runs.
# Usage: bench/heard-timing.sh [rounds] (default 5), after a build of the
# default preset.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
timer=build/default/bench/sound_timer
[ -x "$timer" ] || { echo "build first: cmake --workflow --preset default" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

programs=("countdown=exec $PWD/build/default/countdown")
if [ -n "${COUNTDOWN_BEFORE:-}" ]; then
    programs+=("before=exec $(realpath "$COUNTDOWN_BEFORE")")
fi
programs+=("aplay=exec /bin/bash $PWD/bench/aplay-countdown.sh" "sox=exec /bin/bash $PWD/bench/peer-countdown.sh")
routes=(pulseaudio pipewire-pulse pipewire-alsa pipewire-pulse+200 pipewire-alsa+200)
pids=()
for route in "${routes[@]}"; do
    latency=()
    if [[ $route == *+* ]]; then
        latency=(--sink-latency="${route#*+}")
    fi
    "$timer" "${latency[@]}" "${route%+*}" "$rounds" "${programs[@]}" >"$out/$route" &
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
