#!/bin/bash
# zoemak's time and peak memory on a 1080p H.264 video file with sound, at
# two lengths, to show that memory stays flat with the source's length.
#
#   bash bench/zoemak_video.sh [BUILD_DIR] [SECONDS...]   (default: build 20 100)
#
# Each clip is made with the ffmpeg command (testsrc2 at 1920 x 1080, 25 fps,
# a 440 Hz sine, H.264 and AAC in MP4), then `zoemak clip.mp4 -o CLIP` runs
# under /usr/bin/time -v: its wall time and maximum resident size are printed
# with the clip's length and the ".ZTR" it made. Needs ffmpeg (only here).
set -euo pipefail

BUILD=${1:-build}
shift || true
LENGTHS=("$@")
[ ${#LENGTHS[@]} -gt 0 ] || LENGTHS=(20 100)
ZOEMAK=$BUILD/tools/zoemak/zoemak
[ -x "$ZOEMAK" ] || { echo "build zoemak first: $ZOEMAK" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed: apt-get install ffmpeg" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed: apt-get install time" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

printf '| source | clip MB | records | ZTR MB | zoemak wall s | peak resident MB |\n'
printf '|---|---|---|---|---|---|\n'
for seconds in "${LENGTHS[@]}"; do
    clip="$WORK/clip$seconds.mp4"
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$seconds" \
        -f lavfi -i "sine=frequency=440:duration=$seconds" \
        -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$clip"
    /usr/bin/time -v "$ZOEMAK" "$clip" -o "$WORK/CLIP$seconds" >"$WORK/out" 2>"$WORK/time"
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$WORK/time" |
        awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; print s }')
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time")
    records=$(sed -n 's/.* \([0-9]*\) records (.*/\1/p' "$WORK/out" | head -n 1)
    printf '| %s s 1080p H.264 + AAC | %.1f | %s | %.1f | %.1f | %.1f |\n' "$seconds" \
        "$(echo "$(stat -c %s "$clip") / 1000000" | bc -l)" "$records" \
        "$(echo "$(stat -c %s "$WORK/CLIP$seconds.ZTR") / 1000000" | bc -l)" "$wall" \
        "$(echo "$peak / 1024" | bc -l)"
done
