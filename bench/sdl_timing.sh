#!/usr/bin/env bash
# Measures zoetron in a window: the processor time it takes while playing a
# 15-frames-per-second video with sound, and how close each frame's picture
# reaches the window to the start of the sound block queued before its own
# (the player shows each frame while the sound of the frame before it plays).
#
#   bench/sdl_timing.sh [BUILD_DIR] [SECONDS]
#
# The window is a real X window (Xvfb, with evilwm when installed). The
# sound goes through SDL's disk audio driver into /dev/null, which takes the
# samples at the device's rate as a sound card would. The video is the
# compressor's demo (160 x 120 inside the TV background, 11025 Hz, 735
# samples a frame) when zoemak is built, else the SDL tests' 4-frame fixture
# (12000 Hz, 800 samples a frame).
#
# Processor time is user + system time of all of zoetron's threads, from
# /proc, over the whole run (start-up included); the X server's own time is
# not counted.
set -euo pipefail
build=$(realpath "${1:-build}")
seconds=${2:-10}
zoetron=$build/zoetron
fixture=$build/tests/sdl/sdl_fixture
zoemak=$build/tools/zoemak/zoemak
[ -x "$zoetron" ] || { echo "no $zoetron: build first" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 2; }

source "$(dirname "$(realpath "$0")")/../tests/sdl/harness.sh"  # the scratch folder, now the current one

if [ -x "$zoemak" ]; then
    "$zoemak" --demo -o VIDEO > /dev/null
    video="the compressor's demo"
else
    "$fixture" sound VIDEO.ZTR
    video="the 4-frame test fixture"
fi

start_xvfb "$work" || exit 2
if command -v evilwm >/dev/null; then
    evilwm > /dev/null 2>&1 &
    wm_pid=$!
fi

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null ZOE_SDL_TIMING_LOG="$work/timing.log" \
    "$zoetron" VIDEO > /dev/null 2> err.txt &
player_pid=$!
sleep "$seconds"
ticks=$(awk '{ print $14 + $15 }' "/proc/$player_pid/stat")
hz=$(getconf CLK_TCK)
kill -TERM "$player_pid"
for _ in $(seq 50); do
    kill -0 "$player_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$player_pid" 2>/dev/null; then
    echo "zoetron did not stop on SIGTERM" >&2
    kill -KILL "$player_pid"
fi
wait "$player_pid" || true
player_pid=

# For each block n + 1 queued, the first picture shown after its queueing is
# frame n + 1's; its offset is taken from the start of block n.
awk '
    $1 == "start" && !($2 in start) { start[$2] = $3 }
    $1 == "queue" { pending = $2; waiting = 1 }
    $1 == "present" && waiting && pending > 0 { shown[pending] = $2; waiting = 0 }
    END {
        for (n in shown) if ((n - 1) in start) print (shown[n] - start[n - 1]) / 1e6
    }' timing.log | sort -g > offsets.txt

count=$(wc -l < offsets.txt)
[ "$count" -gt 0 ] || { echo "no frames measured"; cat err.txt; exit 1; }
median=$(awk -v n="$count" 'NR == int((n + 1) / 2) { print }' offsets.txt)
worst=$(tail -n1 offsets.txt)
best=$(head -n1 offsets.txt)
late=$(awk '$1 > 1000 / 70 { n++ } END { print n + 0 }' offsets.txt)
cpu=$(awk -v t="$ticks" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * t / hz / s }')

echo "video:            $video, ${seconds} s in a 960 x 720 window"
echo "processor time:   ${cpu}% of one core"
echo "frames measured:  $count"
echo "picture after the start of the block before it (ms):"
echo "  best $best, median $median, worst $worst; $late of $count later than one refresh (14.29 ms)"
