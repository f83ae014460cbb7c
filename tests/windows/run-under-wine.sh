#!/usr/bin/env bash
# Runs countdown.exe once under Wine, standard output redirected to a file,
# and checks what that one run left: the exact lines with the CRLF line ends
# of text mode, exit status 0, nothing on standard error.  Exits 77 (CTest:
# skipped) where this machine cannot run 32-bit x86 Wine at all.
# Usage: run-under-wine.sh EXE WORK_DIR
set -uo pipefail
exe=$1
work=$2
mkdir -p "$work"

if ! command -v wine >/dev/null; then
    echo "skipped: wine is not installed"
    exit 77
fi
# Wine's 32-bit loader is a 32-bit x86 Linux program: on a kernel without
# native support it runs only through qemu-i386 registered in binfmt_misc.
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    echo "skipped: this machine cannot run 32-bit x86 Linux programs (no binfmt_misc entry for qemu-i386?)"
    exit 77
fi

export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all
# No prompts to install Mono or Gecko, no menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# Under emulation a Wine helper now and then crashes and leaves the rest
# waiting for it for ever, so every Wine step has a time limit; timeout
# ends the step's whole process group, and wineserver -k whatever is left.
step() { # seconds, command...
    local limit=$1
    shift
    timeout -k 30 "$limit" "$@"
}
# Wine's own output goes to a log: a helper left holding the test's standard
# output would keep the test runner waiting for it.
log=$work/wine.log
stop_wine() {
    step 60 wineserver -k >>"$log" 2>&1
    step 60 wineserver -w >>"$log" 2>&1
}

# The first start creates the prefix, which takes a while under emulation;
# done apart from the run, so that its messages are not taken for the
# program's.  A failed attempt is thrown away and tried once more.
attempt=0
while [ ! -f "$WINEPREFIX/.complete" ]; do
    attempt=$((attempt + 1))
    if [ "$attempt" -gt 2 ]; then
        echo "skipped: Wine could not create its prefix on this machine (see $log)"
        exit 77
    fi
    rm -rf "$WINEPREFIX"
    started=$SECONDS
    if step 900 wineboot --init >>"$log" 2>&1 && step 300 wineserver -w >>"$log" 2>&1 &&
        [ -f "$WINEPREFIX/system.reg" ]; then
        touch "$WINEPREFIX/.complete"
        echo "prefix created in $((SECONDS - started)) s"
    else
        echo "attempt $attempt to create the prefix failed after $((SECONDS - started)) s"
        stop_wine
    fi
done

# Wine's own service processes start with the first program of a session
# and share its standard error; started here, with a persistent server, they
# are already up when the exe runs, and its standard error is its own.
step 60 wineserver -p >>"$log" 2>&1
started=$SECONDS
if ! step 300 wineboot >>"$log" 2>&1; then
    echo "note: starting Wine's services failed or timed out after $((SECONDS - started)) s; the exe starts them itself"
fi

# Nominally 15.7 s, or 10 s where Beep returns at once, as Wine's does.
run_limit=600
started_ms=$(date +%s%3N)
step "$run_limit" wine "$exe" >"$work/stdout" 2>"$work/stderr" </dev/null
status=$?
run_ms=$(($(date +%s%3N) - started_ms))
echo "countdown.exe ran in $run_ms ms under Wine"
stop_wine

failures=0
if cmp -s "$work/stdout" <(printf '10\r\n9\r\n8\r\n7\r\n6\r\n5\r\n4\r\n3\r\n2\r\n1\r\n0!\r\n'); then
    echo "ok: standard output is the eleven lines with CRLF line ends"
else
    echo "FAILED: standard output differs:"
    od -c "$work/stdout" | head -20
    failures=$((failures + 1))
fi
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "FAILED: no exit within $run_limit s"
    failures=$((failures + 1))
elif [ "$status" -eq 0 ]; then
    echo "ok: exit status 0"
else
    echo "FAILED: exit status $status"
    failures=$((failures + 1))
fi
# The ten pauses of a second each are the least a run can take, whatever
# the tones do (Wine's Beep returns at once).
if [ "$run_ms" -ge 10000 ]; then
    echo "ok: the run lasted at least its ten pauses"
else
    echo "FAILED: the run lasted $run_ms ms, less than its ten pauses of 1000 ms"
    failures=$((failures + 1))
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
    echo "ok: nothing on standard error from the program"
else
    echo "FAILED: standard error:"
    grep -Ev "$emulator_notes" "$work/stderr" | head -20
    failures=$((failures + 1))
fi
echo "$failures failed"
exit $((failures > 0))
