#!/usr/bin/env bash
# Makes the source tarball with the dist target, and checks that it holds
# the committed tree and nothing else, under one top folder.  Exits 77
# (CTest: skipped) outside a git checkout, where there is none to make.
# Usage: make-source-tarball.sh SOURCE_DIR BUILD_DIR TARBALL
set -uo pipefail
source_dir=$1
build_dir=$2
tarball=$3

if ! git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "skipped: $source_dir is not a git checkout"
    exit 77
fi
# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
rm -f "$tarball"
check "the dist target makes $(basename "$tarball")" cmake --build "$build_dir" --target dist
top=$(basename "$tarball" .tar.gz)/
check "it holds every committed file, and nothing else" \
    cmp -s <(tar -tzf "$tarball" | grep -v '/$' | sed "s#^$top##" | sort) <(git -C "$source_dir" ls-tree -r --name-only HEAD | sort)
check "everything in it is under $top" test -z "$(tar -tzf "$tarball" | grep -v "^$top")"
finish
