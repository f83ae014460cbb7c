#!/usr/bin/env bash
# Reads the Linux binary's ELF headers and its main: built hardened as Debian
# builds its packages (position-independent, full RELRO, non-executable
# stack, stack protector, _FORTIFY_SOURCE), and with control-flow protection
# (x86-64's -fcf-protection, arm64's -mbranch-protection).  With
# --unfortified, no checked libc call is looked for: a clang build has none
# where open() is the only one a GCC build checks, since glibc's checked
# open() needs GCC's __builtin_va_arg_pack.
# Usage: check-hardening.sh BINARY [--unfortified], BINARY not stripped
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

# The control-flow note (x86-64's IBT and SHSTK, arm64's BTI and PAC in
# .note.gnu.property) is given to a binary only if every object linked into
# it carries it, and the start files of Debian 12's glibc carry none, nor do
# GCC's own on arm64, nor those of Debian 11 in the tarballs' sysroots: no
# binary of ours can have it.  So what the flag puts at the entry of each
# function is read instead, at main's: x86-64's landing pad for an indirect
# branch, arm64's signing of the return address.
case $(sed -n 's/^ *Machine: *//p' <<<"$header") in
*X86-64) objdump=objdump entry=endbr64 ;;
AArch64) objdump=aarch64-linux-gnu-objdump entry=paciasp ;;
*) entry="" ;;
esac
if [ -n "$entry" ]; then
    first=$("$objdump" -d --disassemble=main "$binary" | awk -F'\t' '/<main>:$/ {getline; print $3; exit}')
    check "control-flow protection (main begins with $entry)" test "${first%% *}" = "$entry"
else
    fail "control-flow protection: read on x86-64 and arm64 only"
fi

finish
