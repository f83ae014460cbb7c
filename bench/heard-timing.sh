#!/usr/bin/env bash
# Times the countdown's lines against its tones as the sink plays them
# (sound_timer.cpp says what each column is), beside the aplay peer
# (aplay-countdown.sh), the sox peer (peer-countdown.sh) by ALSA and by its
# PulseAudio driver, and a paplay loop (paplay-countdown.sh), runs taking
# turns on one server for each route; the routes run side by side.  The
# routes marked +200 play through a slow sink, one that reports 200 ms of
# latency as a Bluetooth headset does.  With COUNTDOWN_BEFORE set to another
# build of the program, it is timed too, as "before", in the same runs.
# Usage: bench/heard-timing.sh [rounds] (default 5), after a build of the
# default preset.
# shellcheck source=side-by-side.sh
source "$(dirname "$0")/side-by-side.sh"
rounds=${1:-5}

programs=("countdown=exec $PWD/build/default/countdown")
if [ -n "${COUNTDOWN_BEFORE:-}" ]; then
    programs+=("before=exec $(realpath "$COUNTDOWN_BEFORE")")
fi
programs+=("aplay=exec /bin/bash $PWD/bench/aplay-countdown.sh"
    "sox=exec env AUDIODRIVER=alsa /bin/bash $PWD/bench/peer-countdown.sh")
# sox by its own PulseAudio driver, and paplay: where a PulseAudio server
# answers, which on PipeWire's ALSA routes none does.
pulse_peers=("sox-pulse=exec env AUDIODRIVER=pulseaudio /bin/bash $PWD/bench/peer-countdown.sh"
    "paplay=exec /bin/bash $PWD/bench/paplay-countdown.sh")
# The recorders' reads hold a PipeWire graph at 128 frames a cycle; the
# routes marked @1024 read so that it runs at the cycle the countdown asks
# for, as it does with no other client.  pulseaudio@2400 reads 50 ms at a
# time, which lets the sink run in blocks that long, as a recorder that asks
# for no latency of its own does.
for route in pulseaudio pulseaudio@2400 pipewire-pulse pipewire-alsa pipewire-pulse@1024 pipewire-alsa@1024 \
    pipewire-pulse+200 pipewire-alsa+200; do
    options=()
    case $route in
    *+*) options=(--sink-latency="${route#*+}") ;;
    *@1024) options=(--read-frames=2048) ;;
    *@2400) options=(--read-frames=2400) ;;
    esac
    peers=("${pulse_peers[@]}")
    [[ $route == pipewire-alsa* ]] && peers=()
    in_background "$route" "$timer" "${options[@]}" "${route%[+@]*}" "$rounds" "${programs[@]}" "${peers[@]}"
done
print_all
