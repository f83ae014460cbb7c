#!/usr/bin/env bash
# Makes the Wine tests' prefix, which takes a while under emulation; done
# apart from the runs, so that its messages are not taken for the program's.
# A failed attempt is thrown away and tried once more.  Exits 77 (CTest:
# skipped) where Wine cannot run here, or cannot make its prefix in time.
# Usage: make-prefix.sh WORK_DIR
set -uo pipefail
work=$1
making_prefix=yes
# shellcheck source=wine.sh
source "$(dirname "$0")/wine.sh"

for attempt in 1 2; do
    [ -f "$WINEPREFIX/.complete" ] && exit 0
    rm -rf "$WINEPREFIX"
    started=$SECONDS
    if step 150 wineboot --init >>"$log" 2>&1 && step 60 wineserver -w >>"$log" 2>&1 &&
        [ -f "$WINEPREFIX/system.reg" ]; then
        touch "$WINEPREFIX/.complete"
        echo "prefix created in $((SECONDS - started)) s"
        exit 0
    fi
    echo "attempt $attempt to create the prefix failed after $((SECONDS - started)) s"
    stop_wine
done
echo "skipped: Wine could not create its prefix on this machine (see $log)"
exit 77
