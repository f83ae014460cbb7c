#!/usr/bin/env bash
# Times the countdown side by side with a shell script doing the same
# (peer-countdown.sh), through a private paced sound sink and with no sound
# device, and prints the medians over several runs of:
#   first line   start to the line 10 reaching a pipe reader
#   short tone   each of the nine 500 ms tone calls' time beyond nominal,
#                from the gaps between lines (line to line minus 1.5 s)
#   final tone   start of 0! to the end of output, beyond 1.2 s
#   whole run    start to the end of output, beyond nominal (15.7 s, 10.0 s
#                with no device)
# Usage: bench/timing.sh [runs] (default 5), after a build of the default preset.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
program=$PWD/build/default/countdown
peer=$PWD/bench/peer-countdown.sh
[ -x "$program" ] || { echo "build first: cmake --workflow --preset default" >&2; exit 1; }
command -v play >/dev/null || { echo "needs sox's play: apt-get install sox libsox-fmt-alsa" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Paced sink: a private PulseAudio server with a null sink in 50 ms blocks,
# which ALSA's "default" reaches through the .asoundrc of a private home.
mkdir -p "$work/paced" "$work/silent" "$work/run"
socket=$work/run/native
cat > "$work/server.pa" <<PA
load-module module-native-protocol-unix socket=$socket auth-anonymous=1
load-module module-null-sink sink_name=paced rate=48000 channels=1 norewinds=1
set-default-sink paced
PA
printf 'pcm.!default { type pulse server "unix:%s" }\nctl.!default { type pulse server "unix:%s" }\n' \
    "$socket" "$socket" > "$work/paced/.asoundrc"
printf 'pcm.!default { type hw card 29 }\n' > "$work/silent/.asoundrc"
HOME=$work/paced PULSE_RUNTIME_PATH=$work/run PULSE_STATE_PATH=$work/state XDG_RUNTIME_DIR=$work/run \
    pulseaudio --daemonize=no --system=no --use-pid-file=no --exit-idle-time=-1 -n -F "$work/server.pa" \
    >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
    pactl --server="unix:$socket" info >/dev/null 2>&1 && break
    sleep 0.1
done

# One run: prints the start time, each line's arrival time and the time of
# end of output, on one line.
time_run() {
    local start stamps=()
    start=$EPOCHREALTIME
    while IFS= read -r _; do
        stamps+=("$EPOCHREALTIME")
    done < <("$@")
    echo "$start ${stamps[*]} $EPOCHREALTIME"
}

median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

# Each run's figures in ms: first line, nine short-tone overheads,
# final-tone overhead, whole-run overhead.  Fields: start, the eleven lines' arrival times, end of output.
figures() {
    awk -v short="$1" -v final="$2" '{
        printf "first %.1f\n", ($2 - $1) * 1000
        for (i = 2; i <= 10; i++) printf "tone %.1f\n", ($(i+1) - $i - 1 - short) * 1000
        printf "final %.1f\n", ($13 - $12 - final) * 1000
        printf "whole %.1f\n", ($13 - $1 - 10 - 9 * short - final) * 1000
    }'
}

printf '%-12s %-8s %10s %12s %12s %12s   (medians over %d runs, ms)\n' \
    sink who "first line" "short tone" "final tone" "whole run" "$runs"
for sink in paced none; do
    # With no device a tone's nominal time is nil.
    if [ "$sink" = paced ]; then home=$work/paced tones=(0.5 1.2); else home=$work/silent tones=(0 0); fi
    for who in countdown peer; do
        if [ "$who" = countdown ]; then cmd=("$program"); else cmd=(bash "$peer"); fi
        : > "$work/figures"
        for _ in $(seq "$runs"); do
            time_run env HOME="$home" AUDIODRIVER=alsa AUDIODEV=default "${cmd[@]}" |
                figures "${tones[@]}" >> "$work/figures"
        done
        row=()
        for metric in first tone final whole; do
            row+=("$(awk -v m="$metric" '$1 == m {print $2}' "$work/figures" | median)")
        done
        printf '%-12s %-8s %10.1f %12.1f %12.1f %12.1f\n' "$sink" "$who" "${row[@]}"
    done
done
