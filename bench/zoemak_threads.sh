#!/bin/bash
# zoemak's processor and wall time on a 20 s 320 x 200 clip (300 frames at
# 15 frames per second, made by clipgen), as it runs by default and limited
# to one worker thread (OMP_NUM_THREADS=1), and the two files compared byte
# for byte; with a second zoemak (say one built from an older commit), its
# default run too.
#
#   bash bench/zoemak_threads.sh [BUILD_DIR] [RUNS] [OTHER_ZOEMAK]
#                                  (default: build, 5 runs)
#
# Each figure is the median of RUNS runs, taken in turn (default, one
# thread, other; default, one thread, other; ...) so that a machine whose
# speed drifts moves them alike. Processor time is user + system, as the
# shell's `time` reports it for the finished process.
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-5}
OTHER=${3:-}
ZOEMAK=$BUILD/tools/zoemak/zoemak
CLIPGEN=$BUILD/bench/clipgen
for program in "$ZOEMAK" "$CLIPGEN" ${OTHER:+"$OTHER"}; do
    [ -x "$program" ] || { echo "not built: $program" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$CLIPGEN" raw 320 200 300 > "$WORK/clip.raw"

# One run: appends "wall cpu" to WORK/NAME.times.
run() { # name zoemak [VAR=value...]
    local name=$1 program=$2 times
    shift 2
    times=$( { TIMEFORMAT='%R %U %S'; time env "$@" "$program" --raw 320x200 --fps 15 \
        "$WORK/clip.raw" -o "$WORK/$name.ZTR" > /dev/null 2> "$WORK/$name.err"; } 2>&1 ) ||
        { echo "$name: zoemak failed: $(cat "$WORK/$name.err")" >&2; exit 1; }
    awk -v t="$times" 'BEGIN { split(t, f, " "); printf "%.3f %.3f\n", f[1], f[2] + f[3] }' \
        >> "$WORK/$name.times"
}

median() { # name column
    sort -n -k"$2" "$WORK/$1.times" | awk -v c="$2" '{ v[NR] = $c }
        END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

for _ in $(seq "$RUNS"); do
    run default "$ZOEMAK"
    run one "$ZOEMAK" OMP_NUM_THREADS=1
    [ -z "$OTHER" ] || run other "$OTHER"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
one_cpu=$(median one 2)
one_wall=$(median one 1)
printf "| zoemak, 300 frames 320 x 200 (median of %d) | user + sys s | wall s | cpu / one thread's | output |\n" "$RUNS"
printf "|---|---|---|---|---|\n"
row() { # name label
    local cpu wall same
    cpu=$(median "$1" 2)
    wall=$(median "$1" 1)
    cmp -s "$WORK/$1.ZTR" "$WORK/one.ZTR" && same="same bytes" || same="DIFFERS"
    printf "| %s | %s | %s | %s | %s |\n" "$2" "$cpu" "$wall" "$(ratio "$cpu" "$one_cpu")" "$same"
}
row default "default"
printf "| %s | %s | %s | 1.00 | - |\n" "OMP_NUM_THREADS=1" "$one_cpu" "$one_wall"
[ -z "$OTHER" ] || row other "$OTHER"
