#!/usr/bin/env bash
# Compares the speed of the kernel and player benchmarks at an older commit
# with the work tree, in one run on this machine.
#
#   bench/compare.sh REV
#
# Builds REV (exported with git archive) and the work tree as it is, both
# with the same options, then runs every benchmark of the programs compared
# ROUNDS times, each run pinned to one processor: in each round, each
# benchmark runs at REV and in the work tree, one right after the other,
# and each run's time is the fastest of its REPETITIONS.
# Prints, for every benchmark present in both builds, the median over the
# rounds of its time per iteration on each side and their ratio, the work
# tree's time over REV's (below 1: faster now): the median of the rounds'
# own ratios, with the lowest and highest. The two runs of a round meet much
# the same load, so their ratio moves far less than either time when the
# machine's load changes during the rounds.
#
# Settings (environment):
#   ROUNDS=7            rounds
#   CPU=1               the processor the runs are pinned to (taskset -c)
#   MIN_TIME=0.1        seconds each repetition of a benchmark runs
#   REPETITIONS=3       repetitions of a benchmark in each run; the run's
#                       time is that of the fastest
#   BENCHES="codecs_bench player_bench"   the programs compared
#   FILTER=REGEX        only the benchmarks whose names match
#   BUILD_TYPE=RelWithDebInfo   CMAKE_BUILD_TYPE of both builds
#   TIME=cpu            cpu (processor time of the benchmark's thread) or real
#   JOBS=4              build jobs
#   KEEP=DIR            build in DIR and keep it (later runs build only what
#                       changed); otherwise a temporary folder, removed at
#                       the end
set -euo pipefail

prog=compare.sh
die() {
    echo "$prog: $*" >&2
    exit 1
}
# The first line of a log that says what went wrong, else its last line.
cause() {
    grep -m 1 -i -E 'error|fail' "$1" || tail -n 1 "$1"
}
[[ $# -eq 1 && $1 != -* ]] || {
    echo "$prog: usage: bench/compare.sh REV" >&2
    exit 2
}
rev=$1
rounds=${ROUNDS:-7}
cpu=${CPU:-1}
minTime=${MIN_TIME:-0.1}
repetitions=${REPETITIONS:-3}
benches=${BENCHES:-codecs_bench player_bench}
buildType=${BUILD_TYPE:-RelWithDebInfo}
timeKind=${TIME:-cpu}
jobs=${JOBS:-4}
[[ $timeKind == cpu || $timeKind == real ]] || die "TIME must be cpu or real, not '$timeKind'"
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "ROUNDS must be a positive whole number, not '$rounds'"
[[ $repetitions =~ ^[1-9][0-9]*$ ]] ||
    die "REPETITIONS must be a positive whole number, not '$repetitions'"

top=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel) || die "not inside a git work tree"
commit=$(git -C "$top" rev-parse --verify --quiet "$rev^{commit}") || die "no commit named '$rev'"
short=$(git -C "$top" rev-parse --short "$commit")
command -v taskset > /dev/null || die "taskset not found (package util-linux)"
command -v python3 > /dev/null || die "python3 not found"
taskset -c "$cpu" true 2> /dev/null || die "cannot pin to processor $cpu"

if [[ -n ${KEEP:-} ]]; then
    mkdir -p "$KEEP"
    scratch=$(cd "$KEEP" && pwd)
else
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/zoe-compare.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
fi

# The commit's sources, exported afresh when the commit changed.
oldSrc=$scratch/src-$short
if [[ ! -f $oldSrc/CMakeLists.txt ]]; then
    rm -rf "$oldSrc"
    mkdir -p "$oldSrc"
    git -C "$top" archive "$commit" | tar -x -C "$oldSrc" || die "cannot export $rev"
fi

# Both builds with the same options; options one side does not know are
# ignored by it.
build() { # source folder, build folder, label
    local log=$2.log
    echo "building $3 in $2" >&2
    if ! cmake -S "$1" -B "$2" -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE="$buildType" \
        -DZOE_BENCH=ON -DZOE_TESTS=OFF -DZOE_ZTR=OFF -DZOE_SDL=OFF -DZOE_SANITIZE=OFF \
        -DZOE_FUZZ=OFF -DZOE_PORTABLE=OFF > "$log" 2>&1; then
        die "configuring $3 failed: $(cause "$log")"
    fi
    local targets=()
    for b in $benches; do
        # A program the side does not have is left out.
        [[ -f $1/bench/${b}.cpp ]] && targets+=("$b")
    done
    [[ ${#targets[@]} -gt 0 ]] || die "$3 has none of the programs: $benches"
    cmake --build "$2" -j "$jobs" --target "${targets[@]}" >> "$log" 2>&1 ||
        die "building $3 failed: $(cause "$log")"
}
build "$oldSrc" "$scratch/build-$short" "$short"
build "$top" "$scratch/build-work" "the work tree"

sides=("$scratch/build-$short" "$scratch/build-work")
labels=("$short" "the work tree")
results=$scratch/results
rm -rf "$results"
mkdir -p "$results"

# The benchmarks present in both builds, in the order REV lists them.
names=$results/names
: > "$names"
for b in $benches; do
    [[ -x ${sides[0]}/bench/$b && -x ${sides[1]}/bench/$b ]] || {
        echo "$prog: $b is not in both builds; left out" >&2
        continue
    }
    for s in 0 1; do
        "${sides[$s]}/bench/$b" --benchmark_list_tests=true > "$results/$b.names$s" ||
            die "cannot list the benchmarks of ${sides[$s]}/bench/$b"
    done
    python3 - "$b" "$results/$b.names0" "$results/$b.names1" "${FILTER:-}" >> "$names" << 'EOF'
import re, sys
program, first, second, wanted = sys.argv[1:]
there = set(open(second).read().split("\n"))
wanted = re.compile(wanted) if wanted else None
# The library matches names as POSIX extended expressions.
escape = lambda n: re.sub(r"([][\\.^$|(){}*+?])", r"\\\1", n)
for n in open(first).read().split("\n"):
    if n and n in there and (wanted is None or wanted.search(n)):
        print(program, n, "^" + escape(n) + "$", sep="\t")
EOF
done
[[ -s $names ]] || die "no benchmark is present in both builds"

# Each benchmark runs on both sides one right after the other, so that the
# two runs of a round meet much the same load; which side goes first
# alternates from round to round.
for ((r = 1; r <= rounds; ++r)); do
    echo "round $r of $rounds" >&2
    n=0
    while IFS=$'\t' read -r b name pattern; do
        n=$((n + 1))
        for s in $((r % 2 == 0)) $((r % 2)); do
            out=$results/$b.$s.$r.$n
            taskset -c "$cpu" "${sides[$s]}/bench/$b" --benchmark_filter="$pattern" \
                --benchmark_min_time="$minTime" --benchmark_repetitions="$repetitions" \
                --benchmark_format=json < /dev/null > "$out.json" 2> "$out.err" ||
                die "$name failed in round $r (${labels[$s]}): $(cause "$out.err")"
        done
    done < "$names"
done

python3 - "$results" "$names" "$short" "$timeKind" "$rounds" "$repetitions" "$cpu" << 'EOF'
import glob, json, os, statistics, sys
results, names, short, kind, rounds, repetitions, cpu = sys.argv[1:]
scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
order = [tuple(line.rstrip("\n").split("\t")[:2]) for line in open(names)]
# (program, name) -> {round: [time on REV, time in the work tree]} in ns
times = {key: {} for key in order}
for path in glob.glob(os.path.join(results, "*.json")):
    program, side, rnd, _, _ = os.path.basename(path).rsplit(".", 4)
    with open(path) as f:
        data = json.load(f)
    for bm in data.get("benchmarks", []):
        key = (program, bm["name"])
        if key not in times or bm.get("error_occurred") or bm.get("run_type") == "aggregate":
            continue
        t = bm[kind + "_time"] * scale[bm.get("time_unit", "ns")]
        # The fastest of a run's repetitions: the machine's load only ever
        # slows a benchmark down.
        pair = times[key].setdefault(int(rnd), [None, None])
        pair[int(side)] = t if pair[int(side)] is None else min(pair[int(side)], t)
width = max(len(name) for _, name in order)
fmt = lambda ns: f"{ns:.0f} ns" if ns < 1e6 else f"{ns / 1e6:.3f} ms"
print(f"{kind} time per iteration, median of {rounds} rounds (each the fastest of "
      f"{repetitions} repetitions) on processor {cpu}; ratio: work tree / {short} in each "
      f"round, median [lowest-highest]")
print(f"{'benchmark':<{width}}  {short:>10}  {'work tree':>10}  {'ratio':>6}  {'of rounds':>13}")
program = None
for key in order:
    pairs = [p for p in times[key].values() if None not in p]
    if program != key[0]:
        program = key[0]
        print(f"[{program}]")
    if not pairs:
        print(f"{key[1]:<{width}}  {'skipped':>10}")
        continue
    old = statistics.median(p[0] for p in pairs)
    new = statistics.median(p[1] for p in pairs)
    each = [p[1] / p[0] for p in pairs]
    print(f"{key[1]:<{width}}  {fmt(old):>10}  {fmt(new):>10}  {statistics.median(each):6.3f}  "
          f"[{min(each):5.3f}-{max(each):5.3f}]")
EOF
