#!/usr/bin/env bash
# Measures the pace zoetron keeps with sound blocks of 1, 5, 64 and 735
# samples per frame: how many blocks begin to play per second, against the
# video's own frames per second (its rate divided by the samples per frame).
#
#   bench/sdl_pace.sh [BUILD_DIR] [SECONDS]
#
# Each video is made by zoemak from noise frames (16 x 16) and the demo's
# sound, and played for SECONDS (default 5) with SDL's dummy video driver
# through two audio paths:
#   disk    SDL's disk audio driver writing into /dev/null, which takes the
#           samples at the device's rate in periods, as a sound card does
#   silent  no audio device at all (SDL_AUDIODRIVER=none): the platform's
#           silent driver, which plays into nothing on the clock
# Blocks are counted from the measurement log's block starts, over the run
# less its first second.
set -euo pipefail
build=$(realpath "${1:-build}")
seconds=${2:-5}
zoetron=$build/zoetron
zoemak=$build/tools/zoemak/zoemak
[ -x "$zoetron" ] || { echo "no $zoetron: build first" >&2; exit 2; }
[ -x "$zoemak" ] || { echo "no $zoemak: build first" >&2; exit 2; }

source "$(dirname "$(realpath "$0")")/../tests/sdl/harness.sh"  # the scratch folder, now the current one
"$zoemak" --demo -o DEMO --demo-frames demo > /dev/null
mkdir play

# Blocks begun per second after the first second of the log $1.
blocks_per_second() {
    awk -v from=1e9 '
        $1 == "device" { t0 = $3 }
        $1 == "start" && t0 != "" && $3 - t0 >= from { if (n == 0) first = $3; last = $3; n++ }
        END { if (n > 1) printf "%.1f", (n - 1) / ((last - first) / 1e9); else print "0" }' "$1"
}

play() {
    local driver=$1 name=$2
    rm -f "$work/timing.log"
    if [ "$driver" = disk ]; then
        env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
            ZOE_SDL_TIMING_LOG="$work/timing.log" "$zoetron" "$name" > /dev/null 2> err.txt &
    else
        env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=none \
            ZOE_SDL_TIMING_LOG="$work/timing.log" "$zoetron" "$name" > /dev/null 2> err.txt &
    fi
    player_pid=$!
    sleep "$seconds"
    kill -TERM "$player_pid" 2>/dev/null || true
    wait "$player_pid" || true
    player_pid=
    if [ -s "$work/timing.log" ]; then blocks_per_second "$work/timing.log"; else echo "none"; fi
}

printf '%-18s %10s %12s %12s\n' "samples per frame" "video fps" "disk" "silent"
for row in 1:1000:1000 5:200:1000 64:125:8000 735:15:11025; do
    IFS=: read -r samples fps rate <<< "$row"
    head -c $((16 * 16 * 3 * 100)) /dev/urandom |
        "$zoemak" --raw 16x16 --fps "$fps" --rate "$rate" --audio demo/sound.wav - -o "play/V$samples" > /dev/null 2>&1
    cd play
    disk=$(play disk "V$samples")
    silent=$(play silent "V$samples")
    cd ..
    printf '%-18s %10s %12s %12s\n' "$samples ($rate Hz)" "$fps" "$disk" "$silent"
done
