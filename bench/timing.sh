# The measurement scripts' timing, sourced by them: the time now, the seconds
# since a time, the fastest of several runs of a command, and a ratio.

now() { date +%s.%N; }
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.4f", b - a }'; }
# Seconds of the fastest of RUNS (default 3) runs of a command, its standard
# output discarded. Before each run the paths named by CLEAN are removed, and
# the folders named by REMAKE made again, empty.
best_time() {
    local best="" t0 t run
    for ((run = 0; run < ${RUNS:-3}; ++run)); do
        [ -n "${CLEAN:-}" ] && rm -rf $CLEAN
        [ -n "${REMAKE:-}" ] && mkdir -p $REMAKE
        t0=$(now)
        "$@" > /dev/null
        t=$(seconds_since "$t0")
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
