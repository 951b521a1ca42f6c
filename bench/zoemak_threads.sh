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
# The runs are taken in turn (default, one thread, other; default, ...);
# each time is the median of RUNS runs, and each ratio the median of the
# rounds' ratios, which holds on a machine whose speed drifts. Processor time
# is user + system, as the shell's `time` reports it for the finished
# process.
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

# The median of a list of numbers, one a line.
median() {
    sort -n | awk '{ v[NR] = $1 }
        END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
column() { cut -d' ' -f"$2" "$WORK/$1.times" | median; }  # name column (1 wall, 2 cpu)
# The median, over the rounds, of NAME's processor time over that of the
# one-thread run of the same round.
ratio() {
    paste -d' ' "$WORK/$1.times" "$WORK/one.times" | awk '{ printf "%.3f\n", $2 / $4 }' | median
}

for _ in $(seq "$RUNS"); do
    run default "$ZOEMAK"
    run one "$ZOEMAK" OMP_NUM_THREADS=1
    [ -z "$OTHER" ] || run other "$OTHER"
done

printf "| zoemak, 300 frames 320 x 200 (median of %d) | user + sys s | wall s | cpu / one thread's cpu | output |\n" "$RUNS"
printf "|---|---|---|---|---|\n"
row() { # name label
    local same
    cmp -s "$WORK/$1.ZTR" "$WORK/one.ZTR" && same="same bytes" || same="DIFFERS"
    printf "| %s | %s | %s | %s | %s |\n" "$2" "$(column "$1" 2)" "$(column "$1" 1)" "$(ratio "$1")" "$same"
}
row default "default"
row one "OMP_NUM_THREADS=1"
[ -z "$OTHER" ] || row other "$OTHER"
