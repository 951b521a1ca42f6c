#!/bin/bash
# ztr export to video files: the MP4 against the route through PNG files
# and the ffmpeg command, and each format's size, time and PSNR.
#
#   bash bench/ztr_video_measure.sh [BUILD_DIR] [SECONDS]   (default: build 20)
#
# Needs ffmpeg (apt-get install ffmpeg; it is used only here). Clips of
# SECONDS seconds at 320 x 200, 15 frames per second, from ffmpeg's lavfi
# sources testsrc2 and mandelbrot, with a tone, made by zoemak into videos
# with packed sound (a step is 735 samples at 11025 a second: 1/15 s).
# For each, the wall-clock time (the best of three runs) of
#   ztr export CLIP.ZTR out.mp4
# against the route it replaces, in one command line:
#   ztr export CLIP.ZTR DIR && ffmpeg -framerate 11025/735 -start_number 1
#     -i DIR/%05d.png -i DIR/sound.wav -vf scale=1280:960:flags=neighbor
#     -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest route.mp4
# (the same picture size, ffmpeg's default H.264 settings), their ratio and
# the real-time factor (the clip's length over ztr's time). Then, for each
# format, the file's size, ztr's time (one run) and the PSNR of its
# pictures against the exact screens (the lossless MKV's, which the tests
# prove equal to the screens), taken at the middle of each screen pixel's
# block (python3 computes it).
set -euo pipefail

BUILD=${1:-build}
SECONDS_LONG=${2:-20}
ZTR=$BUILD/tools/ztr/ztr
ZOEMAK=$BUILD/tools/zoemak/zoemak
[ -x "$ZTR" ] && [ -x "$ZOEMAK" ] || { echo "build ztr and zoemak first in $BUILD" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed: apt-get install ffmpeg" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FFMPEG="ffmpeg -hide_banner -loglevel error -y"

source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

route() { # video dir mp4
    rm -rf "$2" "$3"
    "$ZTR" export "$1" "$2" > /dev/null &&
        $FFMPEG -framerate 11025/735 -start_number 1 -i "$2/%05d.png" -i "$2/sound.wav" \
            -vf scale=1280:960:flags=neighbor -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$3"
}

# The PSNR of every tenth 1/15 s of a file's pictures against the exact
# screens (the MKV's), taken at the middle of each screen pixel's block (a
# smooth scale blends its edges); "exact" when every sample is equal.
cat > "$WORK/psnr.py" <<'PY'
import math, sys
w, h = int(sys.argv[1]), int(sys.argv[2])
a, b = open(sys.argv[3], 'rb').read(), open(sys.argv[4], 'rb').read()
fa, fb = w * h * 3, 320 * 200 * 3
n = min(len(a) // fa, len(b) // fb)
cols = [3 * ((2 * x + 1) * w // 640) for x in range(320)]
total = 0
for f in range(n):
    for y in range(200):
        row, ref = f * fa + 3 * w * ((2 * y + 1) * h // 400), f * fb + 960 * y
        for x in range(320):
            i, j = row + cols[x], ref + 3 * x
            total += (a[i] - b[j]) ** 2 + (a[i + 1] - b[j + 1]) ** 2 + (a[i + 2] - b[j + 2]) ** 2
mse = total / (n * 64000 * 3)
print("exact" if mse == 0 else "%.2f" % (10 * math.log10(255 * 255 / mse)))
PY
samples() { # file matrix range raw
    $FFMPEG -i "$1" -vf "fps=15,select='not(mod(n\,10))',scale=in_color_matrix=$2:in_range=$3:out_range=pc,format=rgb24" \
        -fps_mode passthrough -f rawvideo -pix_fmt rgb24 "$4"
}
psnr() { # file width height matrix range
    samples "$1" "$4" "$5" "$WORK/file.raw"
    python3 "$WORK/psnr.py" "$2" "$3" "$WORK/file.raw" "$WORK/ref.raw"
}

for source in testsrc2 mandelbrot; do
    mkdir -p "$WORK/$source"
    $FFMPEG -f lavfi -i "$source=size=320x200:rate=15" -t "$SECONDS_LONG" "$WORK/$source/frame%04d.png"
    $FFMPEG -f lavfi -i "sine=frequency=440:sample_rate=11025" -t "$SECONDS_LONG" -ac 1 "$WORK/$source.wav"
    $ZOEMAK --no-verify "$WORK/$source/frame%04d.png" --fps 15 --audio "$WORK/$source.wav" \
        -o "$WORK/$source.ZTR" > /dev/null
    rm -rf "$WORK/$source"
done

echo "| clip | ztr export out.mp4 s | ztr export + ffmpeg s | ratio | real-time factor |"
echo "|---|---|---|---|---|"
for source in testsrc2 mandelbrot; do
    video="$WORK/$source.ZTR"
    ours=$(CLEAN="$WORK/out.mp4" best_time "$ZTR" export "$video" "$WORK/out.mp4")
    theirs=$(CLEAN="$WORK/dir $WORK/route.mp4" best_time route "$video" "$WORK/dir" "$WORK/route.mp4")
    echo "| $source ${SECONDS_LONG} s | $ours | $theirs | $(ratio "$ours" "$theirs") | $(ratio "$SECONDS_LONG" "$ours") |"
done

echo
echo "| clip | format | bytes | ztr s | PSNR dB |"
echo "|---|---|---|---|---|"
for source in testsrc2 mandelbrot; do
    video="$WORK/$source.ZTR"
    rm -f "$WORK/ref.mkv"
    "$ZTR" export "$video" "$WORK/ref.mkv" > /dev/null
    samples "$WORK/ref.mkv" bt709 pc "$WORK/ref.raw"
    for format in mkv mp4 webm gif apng; do
        rm -f "$WORK/out.$format"
        t0=$(now)
        "$ZTR" export "$video" "$WORK/out.$format" > /dev/null
        took=$(seconds_since "$t0")
        case $format in
            mp4|webm) value=$(psnr "$WORK/out.$format" 1280 960 bt709 tv) ;;
            *) value=$(psnr "$WORK/out.$format" 320 200 bt709 pc) ;;
        esac
        echo "| $source | $format | $(stat -c %s "$WORK/out.$format") | $took | $value |"
    done
    # ffmpeg's own: BT.601 colours, untagged.
    route "$video" "$WORK/dir" "$WORK/route.mp4"
    echo "| $source | ztr export + ffmpeg (mp4) | $(stat -c %s "$WORK/route.mp4") | | $(psnr "$WORK/route.mp4" 1280 960 bt601 tv) |"
    rm -rf "$WORK/dir"
done
