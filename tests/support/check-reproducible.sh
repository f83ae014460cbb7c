#!/usr/bin/env bash
# Builds the project twice, from two copies of its source in two differently
# named directories, with one configure preset, packs each with CPack, and
# checks that the named files came out byte for byte the same.
# The builds take SOURCE_DATE_EPOCH from the source itself unless the caller
# set it.
# Usage: check-reproducible.sh SOURCE_DIR WORK_DIR PRESET FILE... (FILE: relative to the build directory)
set -uo pipefail
source_dir=$1
work=$2
preset=$3
shift 3

# The source as committed or about to be, without any build tree.
copy_source() { # destination
    mkdir -p "$1"
    if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
            (cd "$source_dir" && xargs -0 tar -cf - --no-recursion) | tar -xf - -C "$1"
    else
        tar -C "$source_dir" --exclude=./build -cf - . | tar -xf - -C "$1"
    fi
}

# The copies build against the checkout's sysroots (scripts/sysroot), as
# they hold no build tree of their own.
export COUNTDOWN_SYSROOTS=${COUNTDOWN_SYSROOTS:-$source_dir/build/sysroots}

rm -rf "$work"
trees=("$work/one/countdown" "$work/second-copy/src")
for tree in "${trees[@]}"; do
    copy_source "$tree"
    log=$tree.log
    if ! (cd "$tree" && cmake --preset "$preset" -DBUILD_TESTING=OFF && cmake --build --preset "$preset" &&
        cd "build/$preset" && cpack) >"$log" 2>&1; then
        echo "FAILED: the build in $tree failed:"
        tail -20 "$log"
        exit 1
    fi
    # Far enough apart for any timestamp to differ, a zip's 2-second ones too.
    sleep 3
done

# shellcheck source=checks.sh
source "$(dirname "$0")/checks.sh"
for file in "$@"; do
    same_bytes "$file is the same in both builds" "${trees[0]}/build/$preset/$file" "${trees[1]}/build/$preset/$file"
done
finish
