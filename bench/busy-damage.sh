#!/usr/bin/env bash
# Counts the damaged tones of countdowns played through a private PulseAudio
# server on a machine busier than the tests make it: SPINNERS busy loops for
# each core this script may use, at the programs' own priority.  The
# programs take turns on one server (tone_damage); with COUNTDOWN_BEFORE set
# to another build of the program it takes its turn too, beside the aplay
# peer, which plays the same tones with the same buffer.
# Usage: bench/busy-damage.sh [RUNS] [SPINNERS], after a build of the default
# preset (defaults: 10 runs, 2 spinners a core).
set -euo pipefail
runs=${1:-10}
spinners=${2:-2}
top=$(cd "$(dirname "$0")/.." && pwd)
commands=("exec $top/build/default/countdown >/dev/null")
if [ -n "${COUNTDOWN_BEFORE:-}" ]; then
    commands+=("exec $(realpath "$COUNTDOWN_BEFORE") >/dev/null")
fi
commands+=("exec /bin/bash $top/bench/aplay-countdown.sh >/dev/null")

busy=()
stop_spinning() { ((${#busy[@]} == 0)) || kill "${busy[@]}" 2>/dev/null || true; }
trap stop_spinning EXIT
for _ in $(seq $(($(nproc) * spinners))); do
    bash -c 'while :; do :; done' &
    busy+=($!)
done
TONE_DAMAGE_VERBOSE=1 "$top/build/default/bench/tone_damage" pulseaudio 0 "$runs" "${commands[@]}"
