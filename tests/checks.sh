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
finish() {
    echo "$failures failed"
    exit $((failures > 0))
}
