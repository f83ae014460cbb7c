#!/usr/bin/env bash
# The countdown's tones against its lines through PipeWire, by both ALSA
# routes, at several graph cycles: the recorders' reads set the cycle (half
# the read, from 64 frames to 1024, the cycle the countdown asks for).  The
# columns are sound_timer's; "c.end" is the heard end to the next line by
# the graph's own clock.
# Usage: bench/cycle-sweep.sh [rounds] (default 3), after a build of the
# default preset.
# shellcheck source=side-by-side.sh
source "$(dirname "$0")/side-by-side.sh"
rounds=${1:-3}

# shellcheck disable=SC2317 # run through in_background
sweep() { # route
    local frames
    for frames in 120 240 480 960 2048; do
        "$timer" --read-frames="$frames" "$1" "$rounds" "countdown=exec $PWD/build/default/countdown"
    done
}
for route in pipewire-pulse pipewire-alsa; do
    in_background "$route" sweep "$route"
done
print_all
