#!/usr/bin/env bash
# The countdown's pattern of tones played by a stock client, aplay, with the
# countdown's own buffer (eight periods of 1024 frames) and the same tones:
# 523 Hz, half of full scale, 5 ms raised-cosine fades, 48 kHz mono.
set -euo pipefail
tones=$(mktemp -d)
trap 'rm -rf "$tones"' EXIT
sox -n -r 48000 -c 1 -b 16 "$tones/short.wav" synth 0.5 sine 523 vol 0.5 fade h 0.005 0.5 0.005
sox -n -r 48000 -c 1 -b 16 "$tones/final.wav" synth 1.2 sine 523 vol 0.5 fade h 0.005 1.2 0.005
beep() { aplay -q --buffer-size=8192 --period-size=1024 "$1"; }
for n in 10 9 8 7 6 5 4 3 2; do
    printf '%d\n' "$n"
    beep "$tones/short.wav"
    sleep 1
done
printf '1\n'
sleep 1
printf '0!\n'
beep "$tones/final.wav"
