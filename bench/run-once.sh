#!/bin/bash
# Every benchmark of a build folder run for one short round (each case timed
# for about a millisecond; the soak, whose cases run once, as it is), so that
# a fault or undefined behaviour in any of them ends the run: under the
# sanitizers (make bench-sanitize), a report stops the benchmark and this
# script fails.
#
#   bash bench/run-once.sh BUILD_DIR
set -uo pipefail
build=${1:?usage: run-once.sh BUILD_DIR}

benches=("$build"/bench/*_bench)
[ -x "${benches[0]}" ] || { echo "run-once.sh: no benchmark built in $build/bench" >&2; exit 1; }
failed=0
for bench in "${benches[@]}"; do
    name=$(basename "$bench")
    echo "== $name"
    if ! "$bench" --benchmark_min_time=0.001 > "$build/bench/$name.once.log" 2>&1; then
        echo "$name: FAILED (see $build/bench/$name.once.log)"
        tail -n 30 "$build/bench/$name.once.log"
        failed=1
    fi
done
exit $failed
