# shellcheck shell=bash
# Sourced by the test scripts: each check says "ok:" or "FAILED:" with what it
# checked, and finish ends the script with the count and a status that says
# whether any failed.
failures=0
pass() { echo "ok: $1"; }
fail() {
    echo "FAILED: $1"
    failures=$((failures + 1))
}
check() { # description, then a command that succeeds when the check holds
    local description=$1
    shift
    if "$@"; then
        pass "$description"
    else
        fail "$description"
    fi
}
same_bytes() { # description, a file, another file: the same bytes (the sha256 is said)
    if [ -f "$2" ] && cmp -s "$2" "$3"; then
        pass "$1: sha256 $(sha256sum <"$2" | cut -d' ' -f1)"
    else
        fail "$1: not so (or a file is missing):"
        cmp -l "$2" "$3" 2>&1 | head -5
    fi
}
finish() {
    echo "$failures failed"
    exit $((failures > 0))
}
