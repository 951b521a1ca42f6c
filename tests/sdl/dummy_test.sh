#!/usr/bin/env bash
# zoetron with SDL's dummy video driver and no audio device: it plays (the
# window exists only in memory) and stops on SIGTERM or SIGINT the normal
# way. A video without sound is paced by the 70 Hz refresh, each changed
# picture shown in a refresh of its own. Where no window can be opened at
# all, it ends with status 2 and says why in one line on standard error.
#
#   dummy_test.sh ZOETRON SDL_FIXTURE
set -euo pipefail
zoetron=$(realpath "$1")
fixture=$(realpath "$2")

source "$(dirname "$(realpath "$0")")/harness.sh"  # the scratch folder, now the current one

"$fixture" moving FIXTURE.ZTR
cp FIXTURE.ZTR ORIGINAL.ZTR

for signal in TERM INT; do
    rm -f timing.log
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=none ZOE_SDL_TIMING_LOG="$work/timing.log" \
        "$zoetron" FIXTURE > out.txt 2> err.txt &
    player_pid=$!
    # Long enough for a few refreshes even on a loaded machine (the timing
    # log is written as the player ends).
    sleep 2
    kill -s "$signal" "$player_pid"
    status=0
    wait "$player_pid" || status=$?
    player_pid=
    [ "$status" = 0 ] || { fail "SIG$signal: exit status $status"; cat err.txt; }
    [ -s out.txt ] && fail "SIG$signal: printed $(cat out.txt)"
    cmp -s FIXTURE.ZTR ORIGINAL.ZTR || fail "SIG$signal: the file changed"
    # The pictures shown: more than the first, and never two in one refresh
    # (1/70 s = 14285714 ns).
    awk '$1 == "present" { r = int($2 / 14285714); if (n > 0 && r <= last) bad = 1; last = r; n++ }
         END { exit (n >= 2 && !bad) ? 0 : 1 }' timing.log ||
        fail "SIG$signal: pictures not shown one per refresh: $(grep -c present timing.log || true) shown"
done

# No display to open a window on: with SDL's choice of driver (which would
# fall back to its off-screen one and play unseen for ever), with X asked
# for, and with a display that does not answer. One line, status 2.
for case in "auto" "x11 SDL_VIDEODRIVER=x11" "unreachable DISPLAY=:999"; do
    read -r name setting <<< "$case"
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR= $setting SDL_AUDIODRIVER=none \
        timeout 20 "$zoetron" FIXTURE > out.txt 2> err.txt || status=$?
    [ "$status" = 2 ] || fail "no display ($name): exit status $status, not 2"
    [ "$(wc -l < err.txt)" = 1 ] && grep -q "^zoetron: cannot open a window: ." err.txt ||
        fail "no display ($name): not one line saying why: $(cat err.txt)"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "dummy test passed"
