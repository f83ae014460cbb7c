#!/usr/bin/env bash
# Holds the recordings run side by side against the same run alone: in each
# round, the tests of LABEL that SERIAL_FILTER names (a CTest -R regex) one at
# a time, then every test of LABEL side by side as the test presets run them.
# Then each test's failures, failed first tries and damaged tones are
# counted for each way (bench/count-failures.py).  The build is PRESET's,
# already made.
# Usage: bench/serial-or-side-by-side.sh PRESET LABEL SERIAL_FILTER ROUNDS
set -euo pipefail
preset=$1
label=$2
serial_filter=$3
rounds=$4
cd "$(dirname "$0")/.."
# As scripts/test runs them.
CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(($(nproc) * 2))}
export CTEST_PARALLEL_LEVEL
out=$(mktemp -d)
mkdir -p "$out/serial" "$out/side-by-side"
for round in $(seq "$rounds"); do
    for way in serial side-by-side; do
        arguments=()
        [ "$way" = side-by-side ] || arguments=(--parallel 1 -R "$serial_filter")
        started=$SECONDS
        status=0
        ctest --preset "$preset" -L "$label" "${arguments[@]}" --output-junit "$out/$way/$round.xml" \
            >"$out/$way/$round.log" 2>&1 || status=$?
        echo "round $round, $way: ctest exit $status in $((SECONDS - started)) s"
    done
done
for way in serial side-by-side; do
    echo "== $way"
    python3 bench/count-failures.py "$out/$way" "$rounds"
done
