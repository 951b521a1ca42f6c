#!/bin/bash
# Peak resident memory of the tools, per clip length.
#
#   bash bench/memory.sh [BUILD_DIR [SECONDS...]]     (default: build; 5 50 500)
#
# The clips are 320 x 200 at 15 frames per second with a 44100 Hz stereo
# sound, made by the clipgen program built beside the benchmarks (a moving
# pattern of many colours; the GIF's delays are 7, 6, 7... hundredths). Each
# measured command is one function below that runs it on the clip of the
# length given and prints its peak resident size in MB (/usr/bin/time's
# maximum resident set size); MEASURES lists the functions, one column each.
# ZOEMAK=path measures another zoemak binary (CLIPGEN=path another clipgen). The 500 s clip takes about
# 1.6 GB of scratch space in $TMPDIR.
set -euo pipefail

BUILD=${1:-build}
shift || true
LENGTHS=${*:-5 50 500}
ZOEMAK=${ZOEMAK:-$BUILD/tools/zoemak/zoemak}
CLIPGEN=${CLIPGEN:-$BUILD/bench/clipgen}
for tool in "$ZOEMAK" "$CLIPGEN"; do
    [ -x "$tool" ] || { echo "build it first: $tool" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed: apt-get install time" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
W=320 H=200 FPS=15

# Runs a command and prints its peak resident size in MB; its output is
# thrown away, and a failure stops the script with the command's messages.
peak_mb() {
    if ! /usr/bin/time -f %M -o "$WORK/time" "$@" > "$WORK/out" 2> "$WORK/err"; then
        cat "$WORK/err" >&2
        echo "failed: $*" >&2
        exit 1
    fi
    awk '{ printf "%.1f", $1 / 1024 }' "$WORK/time"
}

# The clip of SECONDS seconds: raw frames, a GIF and the sound.
make_clip() { # seconds
    local frames=$(($1 * FPS))
    "$CLIPGEN" raw $W $H $frames > "$WORK/clip$1.rgb"
    "$CLIPGEN" gif $W $H $frames "$WORK/clip$1.gif"
    "$CLIPGEN" wav "$1" "$WORK/clip$1.wav"
}

drop_clip() { rm -f "$WORK/clip$1".* "$WORK"/*.ZTR; }

# --- One function per measured command -----------------------------------------

zoemak_raw_file() { # seconds
    peak_mb "$ZOEMAK" --raw ${W}x$H --fps $FPS "$WORK/clip$1.rgb" --audio "$WORK/clip$1.wav" -o "$WORK/RAW.ZTR"
}

zoemak_raw_stdin() { # seconds
    peak_mb sh -c '"$1" --raw "$2" --fps "$3" - --audio "$4" -o "$5" < "$6"' sh "$ZOEMAK" ${W}x$H $FPS \
        "$WORK/clip$1.wav" "$WORK/STDIN.ZTR" "$WORK/clip$1.rgb"
}

zoemak_gif() { # seconds
    peak_mb "$ZOEMAK" "$WORK/clip$1.gif" --fps $FPS --audio "$WORK/clip$1.wav" -o "$WORK/GIF.ZTR"
}

MEASURES=(zoemak_raw_file zoemak_raw_stdin zoemak_gif)

# --- The table --------------------------------------------------------------------

printf "| clip (%d x %d, %d frames/s, sound) |" $W $H $FPS
for m in "${MEASURES[@]}"; do printf " %s MB |" "$m"; done
printf "\n|---|"
for _ in "${MEASURES[@]}"; do printf -- "---|"; done
printf "\n"
for seconds in $LENGTHS; do
    make_clip "$seconds"
    printf "| %s s |" "$seconds"
    for m in "${MEASURES[@]}"; do printf " %s |" "$("$m" "$seconds")"; done
    printf "\n"
    drop_clip "$seconds"
done
