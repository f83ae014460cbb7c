#!/usr/bin/env bash
# The countdown as a user might write it instead: printf, sleep and sox's play.
for n in 10 9 8 7 6 5 4 3 2; do
    printf '%d\n' "$n"
    play -q -n synth 0.5 sine 523 2>/dev/null
    sleep 1
done
printf '1\n'
sleep 1
printf '0!\n'
play -q -n synth 1.2 sine 523 2>/dev/null
exit 0
