#!/usr/bin/env bash
# Reads countdown.exe's headers, imports and resources: a standalone 32-bit
# x86 Windows console program that takes Beep and Sleep from KERNEL32.dll,
# with a version resource of the project's version and a manifest.
# Usage: check-structure.sh OBJDUMP EXE VERSION
# shellcheck disable=SC2317 # the helpers are called by check
set -uo pipefail
objdump=$1
exe=$2
version=$3

headers=$("$objdump" -f -p "$exe") || { echo "cannot read $exe"; exit 1; }
# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
matches() { grep -Eq -- "$2" <<<"$1"; } # text, extended regular expression

check "PE32 image" matches "$headers" '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)'
check "machine i386" matches "$headers" 'file format pei-i386'
check "console subsystem" matches "$headers" '^Subsystem[[:space:]]+00000003[[:space:]]+\(Windows CUI\)'

# DllCharacteristics: 0x0040 DYNAMIC_BASE (ASLR), 0x0100 NX_COMPAT (DEP).
dll_characteristics=$(awk '$1 == "DllCharacteristics" {print $2}' <<<"$headers")
has_flag() { (((16#${dll_characteristics:-0} & $1) != 0)); }
check "DYNAMIC_BASE set in DllCharacteristics ${dll_characteristics:-(none)}" has_flag 0x0040
check "NX_COMPAT set in DllCharacteristics ${dll_characteristics:-(none)}" has_flag 0x0100

# Imports, as "DLL function" lines.  Each import's line starts with its
# address and ends with its name; the columns between differ between
# binutils releases (Debian 13's adds the ordinal).
imports=$(awk '/DLL Name:/ {dll = $3; print dll; next}
               dll != "" && /^\t[0-9a-f]+[ \t]/ {print dll, $NF}
               /^$/ {dll = ""}' <<<"$headers")
for function in Beep Sleep; do
    check "$function imported from KERNEL32.dll" grep -qx "KERNEL32.dll $function" <<<"$imports"
done
dlls=$(awk 'NF == 1' <<<"$imports" | sort -u)
check "imports only from KERNEL32.dll and msvcrt.dll (found: ${dlls//$'\n'/ })" \
    test -n "$dlls" -a -z "$(grep -vixE 'KERNEL32\.dll|msvcrt\.dll' <<<"$dlls")"

# The version resource (type 16), read with icoutils' wrestool; its
# strings are UTF-16, each key followed by its value.
version_strings=$(wrestool -x --raw --type=16 "$exe" | strings -el)
value_of() { awk -v key="$1" 'found {print; exit} $0 == key {found = 1}' <<<"$version_strings"; }
for key in FileVersion ProductVersion; do
    check "$key is $version (found '$(value_of "$key")')" test "$(value_of "$key")" = "$version"
done
check "OriginalFilename is countdown.exe" test "$(value_of OriginalFilename)" = countdown.exe
for key in FileDescription ProductName InternalName; do
    check "$key is '$(value_of "$key")'" test -n "$(value_of "$key")"
done

# The manifest: resource 1 of type 24, which Windows reads as it starts the
# process.
manifest=$(wrestool -x --raw --type=24 --name=1 "$exe")
check "manifest: runs as invoked, asking for no elevation" matches "$manifest" 'requestedExecutionLevel level="asInvoker"'
while read -r os id; do
    check "manifest: supports Windows $os" matches "$manifest" "supportedOS Id=\"\\{$id\\}\""
done <<'IDS'
7 35138b9a-5d96-4fbd-8e2d-a2440225f93a
8 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38
8.1 1f676c76-80e1-4239-95bb-83d0f6d0da78
10/11 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a
IDS

finish
