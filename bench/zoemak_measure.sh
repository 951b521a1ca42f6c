#!/bin/bash
# Size, speed and quality of zoemak against an animated GIF made by ffmpeg
# (palettegen + paletteuse) from the same frames.
#
#   bash bench/zoemak_measure.sh [BUILD_DIR]      (default: build)
#
# Needs ffmpeg (apt-get install ffmpeg; it is used only here). Clips: the
# built-in demo (160 x 120) and ffmpeg's testsrc2 and mandelbrot sources at
# 320 x 200 and 160 x 120, 15 frames per second, 5 seconds each. For each:
#   - the ".ZTR" size (silent, so that only pictures count; the demo also with
#     its packed sound), the GIF sizes with paletteuse's default dithering and
#     with dithering off;
#   - zoemak's encoding speed in frames per second (whole run: reading,
#     palette, coding; with and without the verification through the player),
#     and ffmpeg's for the GIF;
#   - the PSNR of the palettised frames against the input, RGB over all
#     frames: zoemak's own figure (the player shows exactly these indices:
#     the verification checks it), and ffmpeg's psnr filter on the GIF.
set -euo pipefail

BUILD=${1:-build}
ZOEMAK=$BUILD/tools/zoemak/zoemak
[ -x "$ZOEMAK" ] || { echo "build zoemak first: $ZOEMAK" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed: apt-get install ffmpeg" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FFMPEG="ffmpeg -hide_banner -loglevel error -y"

source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
fps() { awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%.0f", n / (b - a) }'; }
# Frames per second of the fastest of three runs of a command (wall clock:
# the figures drop on a busy machine).
best_fps() { # frames command...
    local n=$1 best=0 t0 t1 f
    shift
    for _ in 1 2 3; do
        t0=$(now)
        "$@" > /dev/null
        t1=$(now)
        f=$(fps "$n" "$t0" "$t1")
        [ "$f" -gt "$best" ] && best=$f
    done
    echo "$best"
}
size() { stat -c %s "$1"; }

# PSNR (RGB) of a GIF against the raw frames it was made from.
gif_psnr() { # raw w h gif
    $FFMPEG -i "$4" -vsync passthrough -f rawvideo -pix_fmt rgb24 "$WORK/gif.rgb"
    ffmpeg -hide_banner -f rawvideo -pix_fmt rgb24 -s "$2x$3" -i "$1" \
        -f rawvideo -pix_fmt rgb24 -s "$2x$3" -i "$WORK/gif.rgb" \
        -lavfi "[0:v][1:v]psnr" -f null - 2>&1 | sed -n 's/.*average:\([0-9.inf]*\).*/\1/p' | tail -1
}

printf "| clip | frames | ZTR bytes | GIF bytes (dither) | GIF bytes (no dither) | ZTR/GIF | zoemak fps (verify / no verify) | ffmpeg GIF fps | PSNR ZTR | PSNR GIF (dither / none) |\n"
printf "|---|---|---|---|---|---|---|---|---|---|\n"

measure() { # name raw w h frames
    local name=$1 raw=$2 w=$3 h=$4 n=$5
    $ZOEMAK --raw "${w}x${h}" --fps 15 "$raw" -o "$WORK/$name.ZTR" > "$WORK/$name.txt"
    $FFMPEG -f rawvideo -pix_fmt rgb24 -s "${w}x${h}" -r 15 -i "$raw" \
        -vf "split[a][b];[a]palettegen[p];[b][p]paletteuse" "$WORK/$name.gif"
    $FFMPEG -f rawvideo -pix_fmt rgb24 -s "${w}x${h}" -r 15 -i "$raw" \
        -vf "split[a][b];[a]palettegen[p];[b][p]paletteuse=dither=none" "$WORK/$name-nd.gif"
    local verifying plain gifspeed
    verifying=$(best_fps "$n" $ZOEMAK --raw "${w}x${h}" --fps 15 "$raw" -o "$WORK/$name-v.ZTR")
    plain=$(best_fps "$n" $ZOEMAK --raw "${w}x${h}" --fps 15 --no-verify "$raw" -o "$WORK/$name-nv.ZTR")
    gifspeed=$(best_fps "$n" $FFMPEG -f rawvideo -pix_fmt rgb24 -s "${w}x${h}" -r 15 -i "$raw" \
        -vf "split[a][b];[a]palettegen[p];[b][p]paletteuse" "$WORK/$name-t.gif")
    local ztr gif gifnd psnr
    ztr=$(size "$WORK/$name.ZTR"); gif=$(size "$WORK/$name.gif"); gifnd=$(size "$WORK/$name-nd.gif")
    psnr=$(sed -n 's/.*quantised PSNR \([0-9.]*\) dB.*/\1/p' "$WORK/$name.txt")
    printf "| %s | %d | %d | %d | %d | %.2f | %s / %s | %s | %s | %s / %s |\n" "$name" "$n" "$ztr" "$gif" "$gifnd" \
        "$(awk -v a="$ztr" -v b="$gif" 'BEGIN { print a / b }')" \
        "$verifying" "$plain" "$gifspeed" "$psnr" \
        "$(gif_psnr "$raw" "$w" "$h" "$WORK/$name.gif")" "$(gif_psnr "$raw" "$w" "$h" "$WORK/$name-nd.gif")"
}

# The demo's own frames and sound.
$ZOEMAK --demo -o "$WORK/DEMO" --demo-frames "$WORK/demo" > "$WORK/demo.txt"
$FFMPEG -framerate 15 -i "$WORK/demo/frame%04d.png" -f rawvideo -pix_fmt rgb24 "$WORK/demo.rgb"
measure demo-160x120 "$WORK/demo.rgb" 160 120 75

for source in testsrc2 mandelbrot; do
    for geometry in 320x200 160x120; do
        $FFMPEG -f lavfi -i "$source=size=$geometry:rate=15" -t 5 -f rawvideo -pix_fmt rgb24 "$WORK/$source.rgb"
        measure "$source-$geometry" "$WORK/$source.rgb" "${geometry%x*}" "${geometry#*x}" 75
    done
done

echo
echo "The demo with its packed sound (zoemak's summary):"
sed 's/^/    /' "$WORK/demo.txt"
