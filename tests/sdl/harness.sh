# Sourced by the window and sound scripts (and the window benchmarks): a
# scratch folder for the run, and an X server when one is asked for.
#
# On sourcing: `work` is a new scratch folder and the current folder; at exit
# it is removed, and the processes whose ids the script leaves in
# player_pid, wm_pid and xvfb_pid are stopped (the player with the signal
# in player_signal, TERM unless set). Under the sanitizers, leaks inside the
# system libraries that SDL loads (D-Bus, X, ALSA...) are not ours:
# lsan.supp names them. `fail MESSAGE` prints a failure and counts it in
# `failures`. `wait_for SECONDS COMMAND...` waits on a condition.
# `start_x_session` readies a script that drives the player's window.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/lsan.supp:print_suppressions=0"

work=$(mktemp -d)
player_pid=
player_signal=TERM
wm_pid=
xvfb_pid=
cleanup() {
    [ -n "$player_pid" ] && kill -s "$player_signal" "$player_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# wait_for SECONDS COMMAND... runs COMMAND (a function or a program) every
# tenth of a second until it succeeds, then returns 0; after SECONDS without
# success it returns 1. The scripts wait on conditions this way, never for a
# fixed time, with deadlines generous enough for a machine whose every core
# is busy: a condition that holds is met late there, never missed.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# require_xvfb ends the script with status 77 (skipped) when Xvfb is not
# installed.
require_xvfb() {
    if ! command -v Xvfb >/dev/null; then
        echo "Xvfb is not installed: skipped"
        exit 77
    fi
}

# start_xvfb WORK [SCREEN] starts a virtual X server (Xvfb) on a free
# display, which Xvfb picks and writes into WORK/display, and exports
# DISPLAY; its process id is left in xvfb_pid for the cleanup. Returns 1,
# with Xvfb's log, when it does not start.
start_xvfb() {
    local work=$1 screen=${2:-1280x1024x24}
    exec 3> "$work/display"
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp > "$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    if ! wait_for 60 test -s "$work/display"; then
        echo "Xvfb did not start"
        cat "$work/xvfb.log"
        return 1
    fi
    export DISPLAY=":$(head -n1 "$work/display")"
}

# start_x_session [SCREEN], for a script that drives the player's window
# with xdotool: skipped (77) without Xvfb, failed without xdotool; then a
# virtual X server started (as start_xvfb) and no sound device for the
# player (SDL_AUDIODRIVER=none).
start_x_session() {
    require_xvfb
    command -v xdotool >/dev/null || { echo "xdotool is missing"; exit 1; }
    start_xvfb "$work" "$@" || exit 1
    export SDL_AUDIODRIVER=none
}
