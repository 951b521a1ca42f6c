#!/bin/bash
# The time of ztr thumbnail against a whole-file ztr framecrc of the same
# video, which must be at most 0.3 of it.
#
#   bash bench/thumbnail_measure.sh [BUILD_DIR [SECONDS]]     (default: build, 500)
#
# The video is 320 x 200 at 15 frames per second with sound, made by zoemak
# from the clipgen program's frames and tone (a moving pattern of many
# colours, so that every record changes much of the picture). Each time is
# the best of five runs, wall-clock; the thumbnail is made at the default
# size and at -s 1024. The script fails when a ratio passes the limit. The
# 500 s video takes about a minute to make and 160 MB in $TMPDIR.
set -euo pipefail

BUILD=${1:-build}
SECONDS_LONG=${2:-500}
ZTR=$BUILD/tools/ztr/ztr
ZOEMAK=$BUILD/tools/zoemak/zoemak
CLIPGEN=$BUILD/bench/clipgen
for tool in "$ZTR" "$ZOEMAK" "$CLIPGEN"; do
    [ -x "$tool" ] || { echo "build it first: $tool" >&2; exit 1; }
done
LIMIT=0.3

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
W=320 H=200 FPS=15

"$CLIPGEN" wav "$SECONDS_LONG" "$WORK/clip.wav"
"$CLIPGEN" raw $W $H $((SECONDS_LONG * FPS)) |
    "$ZOEMAK" --no-verify --raw ${W}x$H --fps $FPS - --audio "$WORK/clip.wav" -o "$WORK/LONG.ZTR" > /dev/null
rm -f "$WORK/clip.wav"

source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

records=$("$ZTR" info --json "$WORK/LONG.ZTR" | sed -n 's/^  "frames": \([0-9]*\),/\1/p')
crc=$(RUNS=5 best_time "$ZTR" framecrc "$WORK/LONG.ZTR")
normal=$(RUNS=5 best_time "$ZTR" thumbnail "$WORK/LONG.ZTR" "$WORK/normal.png")
large=$(RUNS=5 best_time "$ZTR" thumbnail -s 1024 "$WORK/LONG.ZTR" "$WORK/large.png")

printf "| video | bytes | records | ztr framecrc s | ztr thumbnail s | ratio | thumbnail -s 1024 s | ratio |\n"
printf "|---|---|---|---|---|---|---|---|\n"
printf "| %s s, %d x %d, sound | %s | %s | %s | %s | %s | %s | %s |\n" "$SECONDS_LONG" $W $H \
    "$(stat -c %s "$WORK/LONG.ZTR")" "$records" "$crc" "$normal" "$(ratio "$normal" "$crc")" \
    "$large" "$(ratio "$large" "$crc")"

for t in "$normal" "$large"; do
    if awk -v a="$(ratio "$t" "$crc")" -v l="$LIMIT" 'BEGIN { exit !(a > l) }'; then
        echo "thumbnail_measure.sh: a thumbnail took more than $LIMIT of the framecrc" >&2
        exit 1
    fi
done
