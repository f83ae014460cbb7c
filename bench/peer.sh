#!/usr/bin/env bash
# The countdown as a user might write it instead, with printf and sleep:
#   sox        sox's play by ALSA;
#   sox-pulse  sox's play by its PulseAudio driver;
#   paplay     paplay, as for a PulseAudio desktop, the two tones made by
#              sox beforehand.
# aplay with the countdown's own buffer is the tests' peer:
# tests/support/aplay-countdown.sh.
# Usage: bench/peer.sh sox|sox-pulse|paplay
set -u
tones=$(mktemp -d)
trap 'rm -rf "$tones"' EXIT
case ${1:-} in
sox) beep() { AUDIODRIVER=alsa play -q -n synth "$1" sine 523 2>/dev/null; } ;;
sox-pulse) beep() { AUDIODRIVER=pulseaudio play -q -n synth "$1" sine 523 2>/dev/null; } ;;
paplay)
    for length in 0.5 1.2; do
        sox -n -r 48000 -c 1 -b 16 "$tones/$length.wav" synth "$length" sine 523 vol 0.5 fade h 0.005 "$length" 0.005
    done
    beep() { paplay "$tones/$1.wav" 2>/dev/null; }
    ;;
*)
    echo "usage: bench/peer.sh sox|sox-pulse|paplay" >&2
    exit 2
    ;;
esac
for n in 10 9 8 7 6 5 4 3 2; do
    printf '%d\n' "$n"
    beep 0.5
    sleep 1
done
printf '1\n'
sleep 1
printf '0!\n'
beep 1.2
exit 0
