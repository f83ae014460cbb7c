#!/usr/bin/env bash
# Reads countdown.exe's headers and imports: a standalone 32-bit x86 Windows
# console program that takes Beep and Sleep from KERNEL32.dll.
# Usage: check-structure.sh OBJDUMP EXE
set -uo pipefail
objdump=$1
exe=$2

headers=$("$objdump" -f -p "$exe") || { echo "cannot read $exe"; exit 1; }
failures=0
expect() { # description, extended regular expression that the headers must match
    if grep -Eq -- "$2" <<<"$headers"; then
        echo "ok: $1"
    else
        echo "FAILED: $1"
        failures=$((failures + 1))
    fi
}

expect "PE32 image" '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)'
expect "machine i386" 'file format pei-i386'
expect "console subsystem" '^Subsystem[[:space:]]+00000003[[:space:]]+\(Windows CUI\)'

# DllCharacteristics: 0x0040 DYNAMIC_BASE (ASLR), 0x0100 NX_COMPAT (DEP).
dll_characteristics=$(awk '$1 == "DllCharacteristics" {print $2}' <<<"$headers")
for flag in DYNAMIC_BASE:0x0040 NX_COMPAT:0x0100; do
    if (( (16#${dll_characteristics:-0} & ${flag#*:}) != 0 )); then
        echo "ok: ${flag%:*} set"
    else
        echo "FAILED: ${flag%:*} not set in DllCharacteristics ${dll_characteristics:-(none)}"
        failures=$((failures + 1))
    fi
done

# Imports, as "DLL function" lines.
imports=$(awk '/DLL Name:/ {dll = $3; print dll; next}
               dll != "" && /^\t[0-9a-f]+[ \t]+[0-9]+[ \t]+[A-Za-z_]/ {print dll, $3}
               /^$/ {dll = ""}' <<<"$headers")
for function in Beep Sleep; do
    if grep -qx "KERNEL32.dll $function" <<<"$imports"; then
        echo "ok: $function imported from KERNEL32.dll"
    else
        echo "FAILED: $function not imported from KERNEL32.dll"
        failures=$((failures + 1))
    fi
done
dlls=$(awk 'NF == 1' <<<"$imports" | sort -u)
unexpected=$(grep -vixE 'KERNEL32\.dll|msvcrt\.dll' <<<"$dlls")
if [ -n "$dlls" ] && [ -z "$unexpected" ]; then
    echo "ok: imports only from" $dlls
else
    echo "FAILED: imports from DLLs outside KERNEL32.dll and msvcrt.dll:" $unexpected
    failures=$((failures + 1))
fi

echo "$failures failed"
exit $((failures > 0))
