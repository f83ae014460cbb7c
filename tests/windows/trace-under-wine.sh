#!/usr/bin/env bash
# Runs countdown.exe under Wine with relay tracing of the three calls that
# make a countdown, and checks them in order: for each of 10..2 the line's
# write, Beep(523, 500) and Sleep(1000); for 1 the write and Sleep(1000); for
# 0! the write and Beep(523, 1200); and nothing after that.  Wine's own trace
# lines, and calls of other functions, take no part in the verdict.
# Usage: trace-under-wine.sh EXE WORK_DIR
set -uo pipefail
exe=$1
work=$2
# shellcheck source=wine.sh
source "$(dirname "$0")/wine.sh"
start_wine

# Relay tracing of just these functions (it lists every call with its
# arguments in hex).
step 120 wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
    /d 'KERNEL32.Beep;KERNEL32.Sleep;KERNEL32.WriteFile' /f >>"$log" 2>&1 ||
    echo "note: setting RelayInclude failed (see $log)"
WINEDEBUG=+relay step 240 wine "$exe" >"$work/trace-stdout" 2>"$work/trace.log" </dev/null
status=$?
stop_wine

# One event a call: "write BYTES", "beep HZ MS" or "sleep MS", in decimal.
# A write names its handle too, so that writes elsewhere cannot pass for lines.
events=$(grep -oE ':Call KERNEL32\.(WriteFile|Beep|Sleep)\([0-9a-f,]*\)' "$work/trace.log" |
    sed -E 's/^:Call KERNEL32\.//; s/[(),]/ /g' |
    while read -r name a b c _; do
        case $name in
        WriteFile) echo "write $((16#$c)) to $a" ;;
        Beep) echo "beep $((16#$a)) $((16#$b))" ;;
        Sleep) echo "sleep $((16#$a))" ;;
        esac
    done)

handle=$(awk '$1 == "write" {print $4; exit}' <<<"$events")
expected=$(
    for n in 10 9 8 7 6 5 4 3 2; do
        echo "write $((${#n} + 2)) to $handle" # the digits, then CR LF
        echo "beep 523 500"
        echo "sleep 1000"
    done
    echo "write 3 to $handle"
    echo "sleep 1000"
    echo "write 4 to $handle"
    echo "beep 523 1200"
)

echo "traced calls:"
# shellcheck disable=SC2001 # a prefix on every line, which sed says best
sed 's/^/  /' <<<"$events"
if [ "$status" -ne 0 ]; then
    fail "the traced run ended with status $status"
fi
if [ -z "$events" ]; then
    fail "no traced calls at all (see $work/trace.log)"
elif [ "$events" = "$expected" ]; then
    pass "WriteFile, Beep and Sleep come in exactly the countdown's order, with its arguments"
else
    fail "the calls differ from the countdown's:"
    diff <(echo "$expected") <(echo "$events") | head -20
fi
finish
