#!/usr/bin/env bash
# Times the countdown side by side with a shell script doing the same
# (peer-countdown.sh: printf, sleep and sox's play), through a private paced
# sound sink and with no sound device; line_timer.cpp says what each column is.
# Usage: bench/timing.sh [runs] (default 5), after a build of the default preset.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
timer=build/default/bench/line_timer
[ -x "$timer" ] || { echo "build first: cmake --workflow --preset default" >&2; exit 1; }
command -v play >/dev/null || { echo "needs sox's play: scripts/setup installs it" >&2; exit 1; }

printf '%-6s %-10s %10s %12s %12s %12s   (medians over %d runs, ms)\n' \
    sink who "first line" "short tone" "final tone" "whole run" "$runs"
for sink in paced none; do
    printf '%-6s %-10s ' "$sink" countdown
    "$timer" "$sink" "$runs" "$PWD/build/default/countdown"
    printf '%-6s %-10s ' "$sink" peer
    "$timer" "$sink" "$runs" /bin/bash "$PWD/bench/peer-countdown.sh"
done
