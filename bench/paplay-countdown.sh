#!/usr/bin/env bash
# The countdown as a user might write it for a PulseAudio desktop: printf,
# sleep and paplay, with the two tones made by sox beforehand.
set -u
tones=$(mktemp -d)
trap 'rm -rf "$tones"' EXIT
sox -n -r 48000 -c 1 -b 16 "$tones/short.wav" synth 0.5 sine 523 vol 0.5 fade h 0.005 0.5 0.005
sox -n -r 48000 -c 1 -b 16 "$tones/long.wav" synth 1.2 sine 523 vol 0.5 fade h 0.005 1.2 0.005
for n in 10 9 8 7 6 5 4 3 2; do
    printf '%d\n' "$n"
    paplay "$tones/short.wav" 2>/dev/null
    sleep 1
done
printf '1\n'
sleep 1
printf '0!\n'
paplay "$tones/long.wav" 2>/dev/null
exit 0
