#!/usr/bin/env bash
# Runs the tests of one CTest label RUNS times in a row, and counts for each
# test the runs it failed, and the runs in which a recording's first try
# failed ("[ AGAIN" in its output) whether or not the second passed.  The
# Debian 13 groups run many tests each: their second tries are counted by
# the test named on the line after "[ AGAIN".
# Usage: bench/repeat-label.sh PRESET LABEL RUNS [CTEST_ARGUMENT...]
set -euo pipefail
preset=$1
label=$2
runs=$3
shift 3
cd "$(dirname "$0")/.."
out=$(mktemp -d)
for run in $(seq "$runs"); do
    started=$SECONDS
    status=0
    ctest --preset "$preset" -L "$label" --output-junit "$out/$run.xml" "$@" >"$out/$run.log" 2>&1 || status=$?
    echo "run $run: ctest exit $status in $((SECONDS - started)) s"
done
python3 bench/count-failures.py "$out" "$runs"
