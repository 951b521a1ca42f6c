#!/usr/bin/env bash
# zoetron's sound through SDL itself: with SDL's disk audio driver the
# samples that reach the audio device are written to a file; they must be
# the fixture's blocks in order, and the device must play at the fixture's
# rate (12000 samples a second, not the rate the driver first tried).
# Where no audio device opens (no driver by that name, or ALSA with a device
# that is not there), the video still keeps the sound's pace, 15 blocks a
# second, and one line on standard error says that it plays silently.
#
#   sound_test.sh ZOETRON SDL_FIXTURE
set -euo pipefail
zoetron=$(realpath "$1")
fixture=$(realpath "$2")

source "$(dirname "$(realpath "$0")")/harness.sh"  # the scratch folder, now the current one

"$fixture" sound FIXTURE.ZTR
cp FIXTURE.ZTR ORIGINAL.ZTR

SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/device.raw" \
    ZOE_SDL_TIMING_LOG="$work/timing.log" "$zoetron" FIXTURE > out.txt 2> err.txt &
player_pid=$!

# Two passes of the 4 blocks of 800 samples, whatever the machine's speed.
for _ in $(seq 200); do
    [ "$(stat -c %s device.raw 2>/dev/null || echo 0)" -ge 6400 ] && break
    kill -0 "$player_pid" 2>/dev/null || break
    sleep 0.05
done
kill -TERM "$player_pid"
status=0
wait "$player_pid" || status=$?
player_pid=

[ "$status" = 0 ] || { fail "exit status $status"; cat err.txt; }
[ -s out.txt ] && fail "printed $(cat out.txt)"
cmp -s FIXTURE.ZTR ORIGINAL.ZTR || fail "the file changed"
"$fixture" samples FIXTURE.ZTR device.raw || fail "the device did not get the blocks in order"
last_rate=$(awk '$1 == "device" { rate = $2 } END { print rate }' timing.log)
[ "$last_rate" = 12000 ] || fail "the device plays at ${last_rate:-no} rate, not 12000"

# No audio device: SDL knows no driver "none"; ALSA has no such device.
for driver in none alsa; do
    rm -f timing.log
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=$driver AUDIODEV=zoetron_no_such_device \
        ZOE_SDL_TIMING_LOG="$work/timing.log" "$zoetron" FIXTURE > out.txt 2> err.txt &
    player_pid=$!
    sleep 2
    kill -TERM "$player_pid"
    status=0
    wait "$player_pid" || status=$?
    player_pid=
    [ "$status" = 0 ] || fail "$driver: exit status $status"
    [ -s out.txt ] && fail "$driver: printed $(cat out.txt)"
    [ "$(wc -l < err.txt)" = 1 ] &&
        grep -q "^zoetron: no sound device (.*): playing silently at the sound's pace$" err.txt ||
        fail "$driver: standard error is not the one line about the missing device: $(cat err.txt)"
    # 800 samples at 12000 a second: a block begins every 66.7 ms.
    awk '$1 == "start" { if (n == 0) first = $3; last = $3; n++ }
         END { if (n < 10) exit 1; gap = (last - first) / (n - 1) / 1e6; exit (gap > 63 && gap < 70) ? 0 : 1 }' \
        timing.log || fail "$driver: blocks do not begin every 66.7 ms: $(grep -c start timing.log || true) begun in 2 s"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "sound test passed"
