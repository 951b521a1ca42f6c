#!/usr/bin/env bash
# zoetron in a real X server: Xvfb, keys sent with xdotool, screenshots of
# the window compared with the screen and DAC that the headless platform
# gives for the same keys, the palette write-back compared byte for byte,
# the window's icon compared with the PNG made from the SVG icon.
#
#   window_test.sh ZOETRON SDL_FIXTURE
#
# Skipped (status 77) only when Xvfb is not installed.
set -euo pipefail
zoetron=$(realpath "$1")
fixture=$(realpath "$2")
icon="$(dirname "$(realpath "$0")")/../../desktop/zoetron-48.png"

source "$(dirname "$(realpath "$0")")/harness.sh"  # the scratch folder, now the current one
require_xvfb
for tool in xdotool import xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 1; }
done

player_signal=KILL

# A screen larger than any window the test makes, so that screenshots are
# never clipped.
start_xvfb "$work" 2048x1536x24 || exit 1
# A small window manager, for full screen (SDL asks the manager for it) and
# for closing the window as its close button does: Ctrl+Alt+Q asks the
# window under the pointer to close (a key the player itself would ignore).
if command -v evilwm >/dev/null; then
    evilwm --bind "q+mask1=delete" > wm.log 2>&1 &
    wm_pid=$!
fi
export SDL_AUDIODRIVER=none  # no audio device: the silent video is paced at 70 Hz

"$fixture" still FIXTURE.ZTR
cp FIXTURE.ZTR ORIGINAL.ZTR
"$fixture" expect FIXTURE.ZTR "" plain
"$fixture" expect FIXTURE.ZTR "2" brighter
"$fixture" expect FIXTURE.ZTR "2+" zoomed
"$fixture" expect FIXTURE.ZTR "2+-" unzoomed
"$fixture" expect FIXTURE.ZTR "2+-+P" saved
"$fixture" expect FIXTURE.ZTR "P" pressed


start_player() {
    cp ORIGINAL.ZTR FIXTURE.ZTR
    "$zoetron" FIXTURE > out.txt 2> err.txt &
    player_pid=$!
    wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^ZOETRON - FIXTURE\.ZTR$' | head -n1) || true
    if [ -z "$wid" ]; then
        fail "no window titled 'ZOETRON - FIXTURE.ZTR'"
        cat err.txt
        return 1
    fi
    xdotool windowmove --sync "$wid" 0 0
    xdotool windowfocus --sync "$wid"
}

# A screenshot of the window in shot.ppm; whether it shows the screen EXPECTED.
shot() { import -window "$wid" -depth 8 ppm:shot.ppm 2>/dev/null; }
showing() { shot && "$fixture" compare "$1.rgb" shot.ppm 2> compare.txt; }

# Waits until the window shows the expected screen (up to 30 s).
shows() {
    local expected=$1 what=$2
    wait_for 30 showing "$expected" && return 0
    fail "$what: the window does not show the expected screen"
    cat compare.txt
}

# Whether the window shows, a second apart, the same screen, and not the
# screen EXPECTED: the keys taken since it showed that are all handled.
settled() {
    showing "$1" && return 1
    shot && mv shot.ppm settled.ppm && sleep 1 && shot && cmp -s settled.ppm shot.ppm
}

gone() { ! kill -0 "$player_pid" 2>/dev/null; }

# Waits for the player to end (up to 60 s); its exit status in $status.
ended() {
    status=running
    if wait_for 60 gone; then
        wait "$player_pid" && status=0 || status=$?
        player_pid=
        return 0
    fi
    # Still running: ended by SIGTERM, or by SIGKILL when it does not stop.
    kill "$player_pid" 2>/dev/null || true
    wait_for 10 gone || kill -KILL "$player_pid" 2>/dev/null || true
    wait "$player_pid" 2>/dev/null || true
    player_pid=
}

window_size() {
    xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: \([0-9]*x[0-9]*\).*/\1/p'
}

has_size() { [ "$(window_size)" = "$1" ]; }

# Waits (up to 30 s) until the window has the size WxH.
sized() { wait_for 30 has_size "$1"; }

# --- Zoom, brighten, resize, full screen, then P: the write-back. ----------------
if start_player; then
    shows plain "first frame"
    # The window's icon is the one made from the SVG icon.
    [ "$(xprop -notype -id "$wid" 32c _NET_WM_ICON)" = "_NET_WM_ICON = $("$fixture" icon "$icon")" ] ||
        fail "the window's icon is not desktop/zoetron-48.png"
    xdotool key 2
    shows brighter "after 2"
    xdotool key plus
    shows zoomed "after +"
    # The keypad's - and + zoom too.
    xdotool key KP_Subtract
    shows unzoomed "after the keypad's -"
    xdotool key KP_Add
    shows zoomed "after the keypad's +"
    xdotool windowsize --sync "$wid" 1000 600
    shows zoomed "in a 1000 x 600 window"
    xdotool windowsize --sync "$wid" 640 800
    shows zoomed "in a 640 x 800 window"
    xdotool windowsize --sync "$wid" 960 720
    toggles="F11 alt+Return"
    [ -n "$wm_pid" ] || { echo "no window manager (evilwm): full screen not tried"; toggles=; }
    for toggle in $toggles; do
        xdotool key "$toggle"
        sized 2048x1536 || fail "$toggle: not full screen ($(window_size))"
        shows zoomed "full screen by $toggle"
        xdotool key "$toggle"
        sized 960x720 || fail "$toggle again: not back to 960x720 ($(window_size))"
    done
    xdotool key P
    ended
    [ "$status" = 0 ] || fail "P: exit status $status"
    grep -qx "Updating file 'FIXTURE.ZTR' with adjusted color palette." out.txt ||
        fail "P: no write-back message"
    cmp -s FIXTURE.ZTR saved.ztr || fail "P: the file is not what the headless player writes"
    cmp -s ORIGINAL.ZTR saved.ztr && fail "P: the fixture's palette did not change"
fi

# --- The other ways to stop: no write-back, status 0, the file untouched. --------
# "destroyed": another program destroys the window (as a window manager
# may): the player stops as for Esc, and does not wait for the window.
stops="Escape space SIGTERM SIGINT destroyed"
[ -n "$wm_pid" ] && stops="$stops close"
for stop in $stops; do
    start_player || continue
    shows plain "$stop: first frame"
    # Extended keys are read and ignored.
    xdotool key Up F1 Home Page_Down
    case $stop in
        SIG*) kill -s "${stop#SIG}" "$player_pid" ;;
        close)
            xdotool mousemove --sync --window "$wid" 100 100
            xdotool key ctrl+alt+q
            ;;
        destroyed) xdotool windowclose "$wid" ;;
        *) xdotool key "$stop" ;;
    esac
    ended
    [ "$status" = 0 ] || fail "$stop: exit status $status"
    [ -s out.txt ] && fail "$stop: printed $(cat out.txt)"
    cmp -s FIXTURE.ZTR ORIGINAL.ZTR || fail "$stop: the file changed"
done

# --- A P held down from before the window showed is not a press. -----------------
# The keyboard repeats the held key once the window has the focus; only a
# P pressed anew asks for the write-back.
xdotool keydown p
if start_player; then
    shows plain "P held: first frame"
    sleep 1.5  # held past the keyboard's repeat delay (660 ms): a time, not a wait
    xdotool keyup p
    if kill -0 "$player_pid" 2>/dev/null; then
        xdotool key P
        ended
        [ "$status" = 0 ] || fail "P held, then pressed: exit status $status"
        cmp -s FIXTURE.ZTR pressed.ztr || fail "P held, then pressed: the file is not the one a fresh P writes"
    else
        xdotool keyup p
        ended
        fail "P held from the start stopped the player"
        [ -s out.txt ] && fail "P held from the start asked for the write-back"
    fi
else
    xdotool keyup p
fi

# --- 150 quick presses of 2: the keyboard buffer keeps 15 and drops the rest. -----
# The player takes one key a frame (a refresh here), so few are taken while
# the presses arrive: the palette written back is brightened by 15 presses
# and the few taken meanwhile, not 150.
for n in $(seq 15 40); do
    "$fixture" expect ORIGINAL.ZTR "$(printf '2%.0s' $(seq "$n"))P" "bright$n"
done
if start_player; then
    shows plain "150 presses: first frame"
    xdotool key --delay 0 $(printf '2 %.0s' $(seq 150))
    # P only once the keys kept are handled: pressed while the buffer is
    # full, it would be dropped.
    wait_for 30 settled plain || fail "150 presses: the window does not settle"
    xdotool key P
    ended
    [ "$status" = 0 ] || fail "150 presses: exit status $status"
    kept=
    for n in $(seq 15 40); do
        cmp -s FIXTURE.ZTR "bright$n.ztr" && kept=$n
    done
    [ -n "$kept" ] && echo "150 presses of 2: $kept kept" ||
        fail "150 presses of 2: the palette written back is not that of 15 to 40 presses"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "window test passed"
