#!/usr/bin/env bash
# Reads the Linux binary's ELF headers: built hardened as Debian builds its
# packages (position-independent, full RELRO, non-executable stack, stack
# protector, _FORTIFY_SOURCE).  With --unfortified, no checked libc call is
# looked for: a clang build has none where open() is the only one a GCC
# build checks, since glibc's checked open() needs GCC's __builtin_va_arg_pack.
# Usage: check-hardening.sh BINARY [--unfortified]
set -uo pipefail
binary=$1
unfortified=${2:-}

if ! { header=$(readelf -hW "$binary") && segments=$(readelf -lW "$binary") && dynamic=$(readelf -dW "$binary") &&
    imports=$(readelf --dyn-syms -W "$binary" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}'); }; then
    echo "cannot read $binary"
    exit 1
fi

# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"

check "position-independent executable" grep -q 'Type:[[:space:]]*DYN' <<<"$header"
check "RELRO segment" grep -q 'GNU_RELRO' <<<"$segments"
check "bound at load time (BIND_NOW), so RELRO covers the GOT" grep -Eq 'BIND_NOW|Flags:.* NOW' <<<"$dynamic"
check "non-executable stack" grep -Eq 'GNU_STACK([[:space:]]+0x[0-9a-f]+){5}[[:space:]]+RW[[:space:]]' <<<"$segments"
check "stack protector" grep -qx '__stack_chk_fail' <<<"$imports"
if [ "$unfortified" != --unfortified ]; then
    check "_FORTIFY_SOURCE (checked libc functions)" grep -Eqx '__[a-z0-9_]+_(chk|2)' <<<"$imports"
fi

finish
