#!/usr/bin/env bash
# Reads the symbol versions that a binary asks of glibc and libstdc++ (the
# tarball's bin/countdown, or an ELF file): none may be newer than Debian
# 11's, glibc 2.31 and GCC 10's libstdc++, on which the tarball runs.
# Usage: check-floor.sh TARBALL|BINARY
set -uo pipefail
given=$1
floor=(GLIBC_2.31 GLIBCXX_3.4.28 CXXABI_1.3.12)

binary=$given
if [[ $given == *.tar.gz ]]; then
    binary=$(mktemp)
    trap 'rm -f "$binary"' EXIT
    tar -xzOf "$given" --wildcards '*/bin/countdown' >"$binary" || { echo "FAILED: no bin/countdown in $given"; exit 1; }
fi
# readelf reads any architecture's ELF; the names are those of the needs.
needed=$(readelf -W --version-info "$binary" | grep -oE 'Name: [A-Z]+_[0-9.]+' | cut -d' ' -f2 | sort -uV) ||
    { echo "FAILED: cannot read the symbol versions of $given"; exit 1; }

# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
for least in "${floor[@]}"; do
    kind=${least%_*}
    newest=$(grep "^${kind}_" <<<"$needed" | tail -n 1)
    echo "$kind: ${newest:-none}"
    # Versions only go up: the newest asked for is the one to hold.
    check "no $kind version above $least" test "$(printf '%s\n' "$least" ${newest:+"$newest"} | sort -V | tail -n 1)" = "$least"
done
finish
