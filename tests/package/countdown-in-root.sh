# shellcheck shell=bash
# Sourced by the scripts that run an installed countdown in a clean Debian
# root, with `suite` and `root` set and alsa-lib's package names (if any)
# as the arguments left: makes the root (debian-root.sh, fetching those
# packages into it; the caller exits 77 where it cannot be made), sets
# `work`, a folder for the output of the runs, and sources checks.sh and
# root.sh.  Then:
#   run_countdown NAME LEAST_MS MOST_MS [COMMAND]  runs it once and checks the run
#   without_alsa                                   takes out what a run left half-way left behind
#   with_alsa COMMAND                              runs it with the fetched alsa-lib, then takes that out
#   silent, tones                                  the least and greatest times of a run
: "${suite:?set suite, the Debian suite of the root, before sourcing countdown-in-root.sh}"
: "${root:?set root, the folder of the root, before sourcing countdown-in-root.sh}"
here=$(dirname "${BASH_SOURCE[0]}")
bash "$here/../roots/debian-root.sh" "$suite" "$root" ${1:+fetch} "$@" || exit
work=$root.run
mkdir -p "$work"
# shellcheck source=../support/checks.sh
source "$here/../support/checks.sh"
# shellcheck source=../roots/root.sh
source "$here/../roots/root.sh"

logged() { "$@" >>"$work/dpkg.log" 2>&1; } # dpkg's own words go to a log
# shellcheck disable=SC2016 # dpkg-query's format, not the shell's
alsa_installed() { in_root dpkg-query -W -f='${Status}\n' 'libasound2*' 2>/dev/null | grep -q 'ok installed'; }
remove_alsa() { logged in_root dpkg --purge libasound2t64 libasound2 libasound2-data; }
asoundrc=$root/root/.asoundrc # read by alsa-lib from $HOME
without_alsa() {
    alsa_installed && remove_alsa
    rm -f "$asoundrc"
}

run_countdown() { # what the run is called, its least and greatest time in ms, and the command (countdown)
    local started_ms
    started_ms=$(date +%s%3N)
    in_root "${4:-countdown}" >"$work/out" 2>"$work/err" </dev/null
    local status=$?
    local ms=$(($(date +%s%3N) - started_ms))
    echo "$1: ran in $ms ms"
    check "$1: exit status 0 (got $status)" test "$status" -eq 0
    check "$1: the eleven lines" cmp -s "$work/out" <(printf '%s\n' 10 9 8 7 6 5 4 3 2 1 '0!')
    check "$1: nothing on standard error" test ! -s "$work/err"
    check "$1: between $2 and $3 ms" test "$ms" -ge "$2" -a "$ms" -lt "$3"
}
# Ten pauses of a second, and silent tones that make up no time; or the
# pauses and 5.7 s of tones.
# shellcheck disable=SC2034 # for the scripts that source this
silent=(10000 12000)
# shellcheck disable=SC2034
tones=(15700 17500)

# Where alsa-lib's packages were fetched into the root (debian-root.sh
# fetch): installed, a run with no sound device, and one with ALSA's null
# device as the user's default, so that the tones play; then taken out.
with_alsa() { # the command that runs the countdown
    local debs
    debs=$(find "$root/var/cache/countdown-debs" -name '*.deb' 2>/dev/null | sed "s#^$root##")
    [ -n "$debs" ] || return 0
    # shellcheck disable=SC2086 # one path a word
    check "dpkg installs alsa-lib" logged in_root dpkg -i $debs
    run_countdown "with alsa-lib, no sound device" "${silent[@]}" "$1"
    echo 'pcm.!default { type null }' >"$asoundrc"
    run_countdown "with alsa-lib, ALSA's null device as the default" "${tones[@]}" "$1"
    without_alsa
}
