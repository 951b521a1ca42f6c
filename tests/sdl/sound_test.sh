#!/usr/bin/env bash
# zoetron's sound through SDL itself: with SDL's disk audio driver the
# samples that reach the audio device are written to a file; they must be
# the fixture's blocks in order, and the device must play at the fixture's
# rate (12000 samples a second, not the rate the driver first tried).
#
#   sound_test.sh ZOETRON SDL_FIXTURE
set -euo pipefail
zoetron=$(realpath "$1")
fixture=$(realpath "$2")
# Under the sanitizers, leaks inside the system's X, D-Bus and GL libraries
# (some already unloaded at exit) are not ours: look for memory errors only.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work=$(mktemp -d)
player_pid=
cleanup() {
    [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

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

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
[ "$status" = 0 ] || { fail "exit status $status"; cat err.txt; }
[ -s out.txt ] && fail "printed $(cat out.txt)"
cmp -s FIXTURE.ZTR ORIGINAL.ZTR || fail "the file changed"
"$fixture" samples FIXTURE.ZTR device.raw || fail "the device did not get the blocks in order"
last_rate=$(awk '$1 == "device" { rate = $2 } END { print rate }' timing.log)
[ "$last_rate" = 12000 ] || fail "the device plays at ${last_rate:-no} rate, not 12000"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "sound test passed"
