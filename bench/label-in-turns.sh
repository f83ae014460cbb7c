#!/usr/bin/env bash
# Holds builds against each other: bench/repeat-label.sh in each checkout in
# turns, a few runs at a time, so that each build meets the same stretch of
# the machine's time.  Each checkout has bench/repeat-label.sh and is built
# with PRESET already.  Prints
# every turn's counts under its checkout's name.
# Usage: bench/label-in-turns.sh PRESET LABEL TURNS RUNS CHECKOUT... [-- CTEST_ARGUMENT...]
set -euo pipefail
preset=$1
label=$2
turns=$3
runs=$4
shift 4
checkouts=()
while (($# > 0)) && [ "$1" != -- ]; do
    checkouts+=("$(realpath "$1")")
    shift
done
[ "${1:-}" != -- ] || shift
for turn in $(seq "$turns"); do
    for checkout in "${checkouts[@]}"; do
        echo "== turn $turn: $checkout"
        # Its own copy, which runs its own build's tests.
        "$checkout/bench/repeat-label.sh" "$preset" "$label" "$runs" "$@" | grep -v '^run \|^logs and reports'
    done
done
