# shellcheck shell=bash
# Sourced by the Wine tests: a 32-bit prefix of their own, made once and
# kept in the build tree, and a time limit on every Wine step.  Exits 77
# (CTest: skipped) where this machine cannot run 32-bit x86 Wine at all.
# Needs $work, the folder for the prefix and Wine's log.
: "${work:?wine.sh needs work, the folder for the prefix and the log}"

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

mkdir -p "$work"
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

# The prefix is made once, by the wine_prefix test (make-prefix.sh).
if [ "${making_prefix:-}" != yes ] && [ ! -f "$WINEPREFIX/.complete" ]; then
    echo "skipped: Wine has no prefix here (see the wine_prefix test, and $log)"
    exit 77
fi

# Wine's own service processes start with the first program of a session
# and share its standard error; started here, with a persistent server, they
# are already up when the exe runs, and its standard error is its own.
start_wine() {
    step 60 wineserver -p >>"$log" 2>&1
    local started=$SECONDS
    if ! step 120 wineboot >>"$log" 2>&1; then
        echo "note: starting Wine's services failed or timed out after $((SECONDS - started)) s; the exe starts them itself"
    fi
}

# shellcheck source=../support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
