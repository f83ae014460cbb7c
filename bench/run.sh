#!/usr/bin/env bash
# The benchmark's suites, each a set of countdown-bench runs (its --list says
# what each mode measures), but closing and stuck-tone, which run the
# program itself.  With COUNTDOWN_BEFORE set to another build of
# the program, that build takes its turn too, as "before", in the same
# rounds.  Routes run side by side where a suite says so, each on a server
# of its own; the programs take turns on it.
#   heard-timing [ROUNDS]  the lines against the tones as the sink plays
#       them, beside the peers, on every route: PulseAudio (and in 50 ms
#       blocks, reads of 2400 frames), PipeWire by both routes at 128
#       frames a cycle and at 1024, and behind a slow sink of 200 ms
#   timing [ROUNDS]        the lines alone beside the sox peer on every route
#       and with no sound device, and a floor; then with a neighbour at 128
#       frames through both PipeWire routes, beside aplay, and the tones
#       each damaged
#   cycle-sweep [ROUNDS]   the countdown alone through PipeWire, by both
#       routes, at cycles of 64 to 1024 frames
#   short-cycle [ROUNDS] [ROOT]  damaged tones, the countdown and aplay in
#       turn, with a neighbour at 512, 256 and 128 frames, by both PipeWire
#       routes; with a Debian root made by the tests
#       (build/roots/trixie-pipewire-aplay), inside it, with its PipeWire
#   busy-damage [ROUNDS] [SPINNERS]  damaged tones through PulseAudio with
#       SPINNERS busy loops a core (2) at the programs' own priority
#   closing [ROUNDS]       the whole run through the tests' stand-in ALSA
#       device that plays as a server's stream, no server answering: with
#       a close that returns, one that lasts 50 ms longer than the grace
#       (and aborts if the library was torn down meanwhile), and one that
#       never does; each run killed at 40 s (status 124)
#   stuck-tone [ROUNDS]    the gap after line 8 through the same stand-in
#       device, whose third tone's write never returns: plainly, and with
#       the program stopped (SIGSTOP) for 0.3 s, 0.2 s after that line (in
#       the tone's length) and 1.2 s after it (in the grace)
# Usage: bench/run.sh SUITE [ARGUMENT...], after a build of the default preset.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$PWD/build/default
bench=$build/bench/countdown-bench
[ -x "$bench" ] || { echo "build first: cmake --workflow --preset default" >&2; exit 1; }
aplay_peer="aplay=exec /bin/bash $PWD/tests/support/aplay-countdown.sh"
peer() { echo "$1=exec /bin/bash $PWD/bench/peer.sh $1"; }
countdown=("countdown=exec $build/countdown")
if [ -n "${COUNTDOWN_BEFORE:-}" ]; then
    countdown+=("before=exec $(realpath "$COUNTDOWN_BEFORE")")
fi

out=$(mktemp -d)
pids=()
spinners=()
cleanup() {
    ((${#spinners[@]} == 0)) || kill "${spinners[@]}" 2>/dev/null || true
    rm -rf "$out"
}
trap cleanup EXIT
# beside NAME COMMAND...: runs COMMAND in the background, its output kept
# under NAME; then after_all prints them all in the order started, and
# fails if any did.
beside() {
    local name=${1//\//-}
    shift
    "$@" >"$out/$name" &
    pids+=("$!:$name")
}
after_all() {
    local status=0 entry
    for entry in "${pids[@]}"; do
        wait "${entry%%:*}" || status=1
    done
    for entry in "${pids[@]}"; do
        cat "$out/${entry#*:}"
    done
    return "$status"
}

suite=${1:-}
shift || true
case $suite in
heard-timing)
    rounds=${1:-5}
    for route in pulseaudio pulseaudio/2400 pipewire-pulse pipewire-alsa pipewire-pulse/2048 pipewire-alsa/2048 \
        pipewire-pulse+200 pipewire-alsa+200; do
        options=(--route="${route%%[/+]*}" --rounds="$rounds")
        case $route in
        */*) options+=(--read-frames="${route#*/}") ;;
        *+*) options+=(--sink-latency="${route#*+}") ;;
        esac
        programs=("${countdown[@]}" "$aplay_peer" "$(peer sox)")
        # sox by its PulseAudio driver, and paplay: where a PulseAudio
        # server answers, which on PipeWire's ALSA route none does.
        [[ $route == pipewire-alsa* ]] || programs+=("$(peer sox-pulse)" "$(peer paplay)")
        beside "$route" "$bench" heard "${options[@]}" "${programs[@]}"
    done
    "$bench" heard --header
    after_all
    ;;
timing)
    rounds=${1:-5}
    "$bench" lines --header
    for route in pulseaudio pipewire-pulse pipewire-alsa none; do
        "$bench" lines --route="$route" --rounds="$rounds" "${countdown[@]}" "$(peer sox)"
    done
    "$bench" lines --route=none --rounds="$rounds" "floor=exec $bench floor"
    for route in pipewire-pulse pipewire-alsa; do
        "$bench" lines --route="$route" --neighbour=128 --rounds="$rounds" "${countdown[@]}" "$aplay_peer"
    done
    echo "damaged tones, heard so by both recorders, with the neighbour at 128 frames:"
    for route in pipewire-pulse pipewire-alsa; do
        "$bench" damage --route="$route" --neighbour=128 --rounds="$rounds" "${countdown[@]}" "$aplay_peer"
    done
    ;;
cycle-sweep)
    rounds=${1:-3}
    for route in pipewire-pulse pipewire-alsa; do
        for frames in 120 240 480 960 2048; do
            beside "$route-$frames" "$bench" heard --route="$route" --read-frames="$frames" --rounds="$rounds" \
                "${countdown[@]}"
        done
    done
    "$bench" heard --header
    after_all
    ;;
short-cycle)
    rounds=${1:-10}
    root=${2:-}
    run_in=()
    # shellcheck disable=SC2016 # dpkg-query's format, not the shell's
    version='${Version}'
    if [ -n "$root" ]; then
        # shellcheck source=../tests/roots/root.sh
        source tests/roots/root.sh
        copy_into_root "$build/countdown" "$PWD/tests/support/aplay-countdown.sh" "$bench" "$PWD/tests/support/data"
        mount_in_root proc dev
        run_in=(in_root)
        echo "Debian $(cat "$root/etc/debian_version"), PipeWire $(in_root dpkg-query -W -f="$version" pipewire)"
    else
        echo "Debian $(cat /etc/debian_version), PipeWire $(dpkg-query -W -f="$version" pipewire)"
    fi
    for route in pipewire-pulse pipewire-alsa; do
        for frames in 512 256 128; do
            "${run_in[@]}" "$bench" damage --route="$route" --neighbour="$frames" --rounds="$rounds" \
                "${countdown[@]}" "$aplay_peer"
        done
    done
    ;;
busy-damage)
    rounds=${1:-10}
    for _ in $(seq $(($(nproc) * ${2:-2}))); do
        bash -c 'while :; do :; done' &
        spinners+=($!)
    done
    "$bench" damage --route=pulseaudio --rounds="$rounds" --verbose "${countdown[@]}" "$aplay_peer"
    ;;
closing)
    rounds=${1:-5}
    fake=$build/tests/support/late_room_libasound
    [ -e "$fake/libasound.so.2" ] || { echo "no stand-in device in $fake: build the default preset" >&2; exit 1; }
    for round in $(seq "$rounds"); do
        for close in returns late never; do
            for program in "${countdown[@]}"; do
                name=${program%%=*}
                hang=()
                case $close in
                late) hang=(FAKE_ALSA_CLOSE_MS=1050) ;;
                never) hang=(FAKE_ALSA_CLOSE_HANGS=1) ;;
                esac
                started=$(date +%s%N)
                status=0
                env LD_LIBRARY_PATH="$fake" PULSE_SERVER=unix:/nonexistent "${hang[@]}" \
                    timeout 40 sh -c "${program#*=}" >/dev/null 2>&1 || status=$?
                echo "round $round, close $close, $name: status $status, $((($(date +%s%N) - started) / 1000000)) ms"
            done
        done
    done
    ;;
stuck-tone)
    rounds=${1:-5}
    fake=$build/tests/support/late_room_libasound
    [ -e "$fake/libasound.so.2" ] || { echo "no stand-in device in $fake: build the default preset" >&2; exit 1; }
    for round in $(seq "$rounds"); do
        for stop_at in none 0.2 1.2; do
            for program in "${countdown[@]}"; do
                name=${program%%=*}
                # The program itself, as the command execs it: what the stop stops.
                coproc line_times {
                    exec env LD_LIBRARY_PATH="$fake" PULSE_SERVER=unix:/nonexistent FAKE_ALSA_TONE_NEVER_RETURNS=3 \
                        sh -c "${program#*=}" 2>/dev/null
                }
                # shellcheck disable=SC2154 # coproc sets it
                pid=$line_times_PID
                times=()
                while IFS= read -r _ <&"${line_times[0]}"; do
                    times+=("$(date +%s%N)")
                    if ((${#times[@]} == 3)) && [ "$stop_at" != none ]; then
                        (sleep "$stop_at" && kill -STOP "$pid" && sleep 0.3 && kill -CONT "$pid") &
                    fi
                done
                wait "$pid" || true
                echo "round $round, stop at $stop_at, $name: gap after line 8 $(((times[3] - times[2]) / 1000000)) ms"
            done
        done
    done
    ;;
*)
    sed -n '2,/^# Usage/p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
