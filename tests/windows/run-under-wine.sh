#!/usr/bin/env bash
# Runs countdown.exe once under Wine, standard output redirected to a file,
# and checks what that one run left: the exact lines with the CRLF line ends
# of text mode, exit status 0, nothing on standard error.
# Usage: run-under-wine.sh EXE WORK_DIR
set -uo pipefail
exe=$1
work=$2
# shellcheck source=wine.sh
source "$(dirname "$0")/wine.sh"
start_wine

# Nominally 15.7 s, or 10 s where Beep returns at once, as Wine's does.
run_limit=240
started_ms=$(date +%s%3N)
step "$run_limit" wine "$exe" >"$work/stdout" 2>"$work/stderr" </dev/null
status=$?
run_ms=$(($(date +%s%3N) - started_ms))
echo "countdown.exe ran in $run_ms ms under Wine"
stop_wine

if cmp -s "$work/stdout" <(printf '10\r\n9\r\n8\r\n7\r\n6\r\n5\r\n4\r\n3\r\n2\r\n1\r\n0!\r\n'); then
    pass "standard output is the eleven lines with CRLF line ends"
else
    fail "standard output differs:"
    od -c "$work/stdout" | head -20
fi
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    fail "no exit within $run_limit s"
elif [ "$status" -eq 0 ]; then
    pass "exit status 0"
else
    fail "exit status $status"
fi
# The ten pauses of a second each are the least a run can take, whatever
# the tones do (Wine's Beep returns at once).
if [ "$run_ms" -ge 10000 ]; then
    pass "the run lasted at least its ten pauses"
else
    fail "the run lasted $run_ms ms, less than its ten pauses of 1000 ms"
fi
# Under emulation a Wine thread or helper now and then crashes; the notes
# of qemu and of Wine's client library about that are not the program's
# output (a crash of the program itself shows in its exit status).
emulator_notes='^(qemu: uncaught target signal [0-9]+ \(.*\) - core dumped|wine client error:[0-9a-f]+: .*)$'
if grep -Eq "$emulator_notes" "$work/stderr"; then
    echo "note: left aside on standard error, from the emulator and Wine:"
    grep -E "$emulator_notes" "$work/stderr"
fi
if ! grep -Evq "$emulator_notes" "$work/stderr"; then
    pass "nothing on standard error from the program"
else
    fail "standard error:"
    grep -Ev "$emulator_notes" "$work/stderr" | head -20
fi
finish
