#!/usr/bin/env bash
# zoetron under hostile limits and careless names, in a real X server (Xvfb,
# keys sent with xdotool): each row of the table is a setting made in the
# player's own process (a limit, the environment), the name it is given, the
# key pressed once its window is up ("-": none, it must end by itself), and
# the exit status and the start of the one line it must say on standard
# error (empty: it says nothing). Every row leaves the folder as it was:
# the same files, the video's bytes unchanged unless its palette was written.
#
#   hostile_test.sh ZOETRON SDL_FIXTURE
#
# Skipped (status 77) only when Xvfb is not installed.
set -euo pipefail
zoetron=$(realpath "$1")
fixture=$(realpath "$2")
source "$(dirname "$(realpath "$0")")/harness.sh"  # the scratch folder, now the current one
# As in the write-back test: only memory errors are looked for.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
start_x_session

mkfifo out.pipe err.pipe
mkdir videos
cd videos
"$fixture" still ../ORIGINAL.ZTR
cp ../ORIGINAL.ZTR A.ZTR
cp ../ORIGINAL.ZTR x.ztr
cp ../ORIGINAL.ZTR X.Ztr
big=yes
truncate -s 4G BIG.ZTR 2>/dev/null || { big=; rm -f BIG.ZTR; }

# Closes every descriptor but 0, 1 and 2 in the player's process, so that
# ulimit -n 3+N leaves exactly N free.
only_std_fds='for fd in $(ls /proc/$$/fd); do [ "$fd" -gt 2 ] && eval "exec $fd>&-"; done'

# row NAME SETTING ARGUMENT KEY TITLE STATUS MESSAGE
row() {
    local name=$1 setting=$2 argument=$3 key=$4 title=$5 expected=$6 message=$7 status=0
    local before
    before=$(ls -A; md5sum -- A.ZTR x.ztr X.Ztr)
    # Through pipes, as to a terminal: a file-size limit does not stop them.
    cat ../out.pipe > ../out.txt &
    local out_pid=$!
    cat ../err.pipe > ../err.txt &
    local err_pid=$!
    bash -c "$setting"'
        exec timeout -k 2 20 "$0" "$1"' "$zoetron" "$argument" > ../out.pipe 2> ../err.pipe &
    player_pid=$!
    if [ "$key" != - ]; then
        local wid
        wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^$title\$" | head -n1) || true
        if [ -z "$wid" ]; then
            fail "$name: no window titled '$title'"
        else
            xdotool windowfocus --sync "$wid" || true
            xdotool key "$key" || true
        fi
    fi
    wait "$player_pid" || status=$?
    player_pid=
    wait "$out_pid" "$err_pid"
    [ "$status" = "$expected" ] || fail "$name: exit status $status, not $expected"
    if [ -z "$message" ]; then
        [ -s ../err.txt ] && fail "$name: said $(cat ../err.txt)"
    else
        [ "$(wc -l < ../err.txt)" = 1 ] && [ "$(head -c ${#message} ../err.txt)" = "$message" ] ||
            fail "$name: said '$(cat ../err.txt)', not '$message...'"
    fi
    [ "$(ls -A; md5sum -- A.ZTR x.ztr X.Ztr)" = "$before" ] ||
        fail "$name: the folder changed: $(ls -A | tr '\n' ' ')"
}

control=$'A\x1b[2J\x07'
row "file-size limit at the write-back" "ulimit -f 0" A P "ZOETRON - A\\.ZTR" 3 \
    "zoetron: cannot write 'A.ZTR': file too large"
if [ -n "$big" ]; then
    row "a 4 GiB file" "" BIG - "" 2 \
        "zoetron: cannot open 'BIG.ZTR': the file is 4 GiB or larger; the player reads files of at most 4294967295 bytes"
else
    echo "the file system takes no 4 GiB file: that row skipped"
fi
# One free descriptor (the program's libraries are loaded through it) holds
# the video; with two, the display's connection takes the second. Either
# way the window cannot be opened for want of descriptors.
row "one descriptor free" "$only_std_fds; ulimit -n 4" A - "" 2 \
    "zoetron: cannot open a window: too many open files"
row "two descriptors free" "$only_std_fds; ulimit -n 5" A - "" 2 \
    "zoetron: cannot open a window: too many open files"
row "no display, a mistyped name" "unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER; export XDG_RUNTIME_DIR=" \
    NOSUCH - "" 2 "zoetron: cannot open 'NOSUCH.ZTR': no such file"
row "a lower-case suffix in the title" "" x.ztr Escape "ZOETRON - x\\.ztr" 0 ""
row "a mixed-case suffix in the title" "" X.Ztr Escape "ZOETRON - X\\.Ztr" 0 ""
row "a name with control characters" "" "$control" - "" 2 \
    "zoetron: cannot open 'A\\x1b[2J\\x07.ZTR': no such file"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "hostile test passed"
