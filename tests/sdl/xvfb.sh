# Sourced by the window scripts. Without Xvfb the script ends at once with
# status 77 (skipped). Under the sanitizers, leaks inside the system's X,
# D-Bus and GL libraries (some already unloaded at exit) are not ours: only
# memory errors are looked for.
if ! command -v Xvfb >/dev/null; then
    echo "Xvfb is not installed: skipped"
    exit 77
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# start_xvfb WORK [SCREEN] starts a virtual X
# server (Xvfb) on a free display, which Xvfb picks and writes into
# WORK/display, and exports DISPLAY; its process id is left in xvfb_pid for
# the caller's cleanup. Returns 1, with Xvfb's log, when it does not start.
start_xvfb() {
    local work=$1 screen=${2:-1280x1024x24}
    exec 3> "$work/display"
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp > "$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    if ! [ -s "$work/display" ]; then
        echo "Xvfb did not start"
        cat "$work/xvfb.log"
        return 1
    fi
    export DISPLAY=":$(head -n1 "$work/display")"
}
