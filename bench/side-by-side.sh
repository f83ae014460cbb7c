# shellcheck shell=bash
# What the scripts that run sound_timer share: sourced by them, it checks
# the build, runs routes side by side, each into a file of its own, and
# prints them under one header once all have ended.
set -euo pipefail
cd "$(dirname "$0")/.."
timer=build/default/bench/sound_timer
[ -x "$timer" ] || { echo "build first: cmake --workflow --preset default" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pids=()
names=()

# in_background NAME COMMAND...: runs COMMAND, its output kept under NAME.
in_background() {
    local name=$1
    shift
    "$@" >"$out/$name" &
    pids+=($!)
    names+=("$name")
}

# Waits for them all, prints their outputs in the order they were started,
# and exits with failure if any failed.
print_all() {
    local status=0 pid name
    for pid in "${pids[@]}"; do
        wait "$pid" || status=1
    done
    "$timer" --header
    for name in "${names[@]}"; do
        cat "$out/$name"
    done
    exit "$status"
}
