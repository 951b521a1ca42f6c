#!/usr/bin/env bash
# zoetron --message-box in a real X server (Xvfb): a missing file's failure
# appears in a message box as well as on standard error, and the player ends
# with status 2 once the box is closed (Return); alone, the option shows a
# box that says how to open a video, and ends with status 0. Without the
# option nothing waits for the user: the same failure ends the player at
# once.
#
#   messagebox_test.sh ZOETRON SDL_FIXTURE
#
# Skipped (status 77) only when Xvfb is not installed.
set -euo pipefail
zoetron=$(realpath "$1")
source "$(dirname "$(realpath "$0")")/harness.sh"  # the scratch folder, now the current one
start_x_session

# The box's window: the one shown whose title is "ZOETRON" (SDL titles it
# in UTF-8, which xdotool's --name does not match).
box_window() {
    local wid
    for wid in $(xdotool search --onlyvisible --class '' 2>/dev/null); do
        [ "$(xdotool getwindowname "$wid" 2>/dev/null)" = ZOETRON ] && { echo "$wid"; return 0; }
    done
    return 1
}
box_shown() { box_window > /dev/null; }
box_gone() { ! box_shown; }

# box_row NAME EXPECTED_STATUS EXPECTED_ERROR ARGUMENTS...
box_row() {
    local name=$1 expected=$2 message=$3 status=0 wid
    shift 3
    timeout -k 2 60 "$zoetron" "$@" > out.txt 2> err.txt &
    player_pid=$!
    if wait_for 30 box_shown; then
        wid=$(box_window)
        xdotool windowfocus --sync "$wid" || true
        xdotool key Return || true
    else
        fail "$name: no message box appeared"
    fi
    wait "$player_pid" || status=$?
    player_pid=
    [ "$status" = "$expected" ] || fail "$name: exit status $status, not $expected"
    [ "$(cat err.txt)" = "$message" ] || fail "$name: said '$(cat err.txt)', not '$message'"
    wait_for 10 box_gone || fail "$name: the box stayed open"
}

box_row "a missing file" 2 "zoetron: cannot open 'NOSUCH.ZTR': no such file" --message-box NOSUCH
box_row "no file" 0 "" --message-box
grep -q '^Usage: ZOETRON <FNAME>$' out.txt || fail "no file: the usage text was not printed"

# Without the option: the same line, and the player ends by itself.
status=0
timeout -k 2 30 "$zoetron" NOSUCH > out.txt 2> err.txt || status=$?
[ "$status" = 2 ] || fail "without the option: exit status $status, not 2"
[ "$(cat err.txt)" = "zoetron: cannot open 'NOSUCH.ZTR': no such file" ] ||
    fail "without the option: said '$(cat err.txt)'"

[ "$failures" -eq 0 ] || exit 1
echo "message boxes: all passed"
