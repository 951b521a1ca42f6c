#!/bin/bash
# Speed of ztr framecrc and ztr export against ffmpeg decoding the same frames
# from a GIF, and ztr's peak resident memory for long videos with sound.
#
#   bash bench/ztr_measure.sh [BUILD_DIR] [--memory]      (default: build)
#
# Needs ffmpeg (apt-get install ffmpeg; it is used only here). Clips, 20
# seconds at 15 frames per second from ffmpeg's lavfi sources:
#   - silent: an animated GIF made by ffmpeg (palettegen + paletteuse), and
#     zoemak's video of that GIF. A silent video plays one record per 70 Hz
#     refresh, so its 300 pictures become 1400 records, 1100 of them "no
#     change"; ffmpeg decodes the GIF's 300 frames.
#   - with sound: the same frames as PNG files and a generated tone, made by
#     zoemak into 300 records with packed sound; ffmpeg decodes a GIF of the
#     same frames.
# For each, the wall-clock time (the best of three runs) of
#   ztr framecrc CLIP.ZTR                  against ffmpeg -i CLIP.gif -f framecrc -
#   ztr export CLIP.ZTR DIR                against ffmpeg -i CLIP.gif DIR/frame%04d.png
# and their ratio. With --memory it also makes videos of 50 and 500 seconds
# with sound and gives ztr's peak resident size (/usr/bin/time -v) for
# check, framecrc and export of each.
set -euo pipefail

BUILD=${1:-build}
MEMORY=0
[ "${2:-}" = "--memory" ] && MEMORY=1
ZTR=$BUILD/tools/ztr/ztr
ZOEMAK=$BUILD/tools/zoemak/zoemak
[ -x "$ZTR" ] && [ -x "$ZOEMAK" ] || { echo "build ztr and zoemak first in $BUILD" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed: apt-get install ffmpeg" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FFMPEG="ffmpeg -hide_banner -loglevel error -y"

source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

# A 20-second clip of a lavfi source at the given size: CLIP.gif, its silent
# video CLIP.ZTR, and CLIP-sound.ZTR made from the frames and a tone.
make_clip() { # name source geometry
    local name=$1 source=$2 geometry=$3
    mkdir -p "$WORK/$name-frames"
    $FFMPEG -f lavfi -i "$source=size=$geometry:rate=15" -t 20 "$WORK/$name-frames/frame%04d.png"
    $FFMPEG -framerate 15 -i "$WORK/$name-frames/frame%04d.png" \
        -vf "split[a][b];[a]palettegen[p];[b][p]paletteuse" "$WORK/$name.gif"
    $FFMPEG -f lavfi -i "sine=frequency=440:sample_rate=11025" -t 20 -ac 1 "$WORK/$name.wav"
    $ZOEMAK --no-verify "$WORK/$name.gif" -o "$WORK/$name.ZTR" > /dev/null
    $ZOEMAK --no-verify "$WORK/$name-frames/frame%04d.png" --fps 15 --audio "$WORK/$name.wav" \
        -o "$WORK/$name-sound.ZTR" > /dev/null
}

printf "| clip | records | ztr framecrc s | ffmpeg framecrc s | ratio | ztr export s | ffmpeg PNG s | ratio |\n"
printf "|---|---|---|---|---|---|---|---|\n"

measure() { # label video gif
    local label=$1 video=$2 gif=$3 records
    records=$("$ZTR" info --json "$video" | sed -n 's/^  "frames": \([0-9]*\),/\1/p')
    local zf ff ze fe
    zf=$(best_time "$ZTR" framecrc "$video")
    ff=$(best_time $FFMPEG -i "$gif" -f framecrc -)
    ze=$(CLEAN="$WORK/out" REMAKE="$WORK/out" best_time "$ZTR" export "$video" "$WORK/out")
    fe=$(CLEAN="$WORK/out" REMAKE="$WORK/out" best_time $FFMPEG -i "$gif" "$WORK/out/frame%04d.png")
    printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n" "$label" "$records" "$zf" "$ff" "$(ratio "$zf" "$ff")" \
        "$ze" "$fe" "$(ratio "$ze" "$fe")"
}

for source in testsrc2 mandelbrot; do
    for geometry in 320x200 160x120; do
        name="$source-$geometry"
        make_clip "$name" "$source" "$geometry"
        measure "$name silent" "$WORK/$name.ZTR" "$WORK/$name.gif"
        measure "$name sound" "$WORK/$name-sound.ZTR" "$WORK/$name.gif"
    done
done

[ "$MEMORY" = 1 ] || exit 0

# Peak resident memory for long videos with sound: 50 and 500 seconds of
# testsrc2 at 80 x 50 (the pictures hardly matter), 15 frames per second,
# with a tone.
echo
printf "| video | bytes | records | ztr check peak KB | ztr framecrc peak KB | ztr export peak KB |\n"
printf "|---|---|---|---|---|---|\n"
peak_kb() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }
for seconds in 50 500; do
    name="long-$seconds"
    $FFMPEG -f lavfi -i "testsrc2=size=80x50:rate=15" -t "$seconds" -f rawvideo -pix_fmt rgb24 "$WORK/$name.rgb"
    $FFMPEG -f lavfi -i "sine=frequency=440:sample_rate=11025" -t "$seconds" -ac 1 "$WORK/$name.wav"
    $ZOEMAK --no-verify --raw 80x50 --fps 15 --audio "$WORK/$name.wav" "$WORK/$name.rgb" \
        -o "$WORK/$name.ZTR" > /dev/null
    rm -f "$WORK/$name.rgb"
    records=$("$ZTR" info --json "$WORK/$name.ZTR" | sed -n 's/^  "frames": \([0-9]*\),/\1/p')
    chk=$(peak_kb "$ZTR" check "$WORK/$name.ZTR")
    crc=$(peak_kb "$ZTR" framecrc "$WORK/$name.ZTR")
    rm -rf "$WORK/out"
    exp=$(peak_kb "$ZTR" export "$WORK/$name.ZTR" "$WORK/out")
    rm -rf "$WORK/out"
    printf "| %s s with sound | %s | %s | %s | %s | %s |\n" "$seconds" "$(stat -c %s "$WORK/$name.ZTR")" "$records" \
        "$chk" "$crc" "$exp"
done
