#!/usr/bin/env bash
# zoetron's palette write-back in a real X server (Xvfb, P sent with
# xdotool): it goes only into the file that was played, while it holds the
# palette that was played. A file moved over the played one, another video
# of the same shape copied into it, the played one cut short, while the
# window is up, or another player's write-back since, leave it untouched,
# with status 3 and one line on standard error. Beside
# that, the failures that end a run before any window: each says why on
# standard error, at once (a FIFO named like a video does not block).
#
#   writeback_test.sh ZOETRON SDL_FIXTURE
#
# Skipped (status 77) only when Xvfb is not installed.
set -euo pipefail
zoetron=$(realpath "$1")
fixture=$(realpath "$2")
source "$(dirname "$(realpath "$0")")/harness.sh"  # the scratch folder, now the current one
# Leaks inside the system's X, D-Bus and GL libraries (some already unloaded
# at exit, so that no suppression can name them) are not ours: only memory
# errors are looked for.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
start_x_session


"$fixture" still ORIGINAL.ZTR
# Another file, and another video with the same header (only a pixel differs).
head -c 4000 /dev/urandom > SONG.WAV
cp SONG.WAV SONG.KEEP
cp ORIGINAL.ZTR OTHER.KEEP
printf '\x2a' | dd of=OTHER.KEEP bs=1 seek=$(( $(stat -c %s OTHER.KEEP) - 1 )) conv=notrunc status=none
# Another video of the same shape: the same header, another palette.
cp ORIGINAL.ZTR SHAPE.KEEP
printf '\x15' | dd of=SHAPE.KEEP bs=1 seek=30 conv=notrunc status=none
cmp -s SHAPE.KEEP ORIGINAL.ZTR && fail "the same-shape video is the played one"

# Plays A.ZTR, runs CHANGE once the window is up, presses P and waits for the
# end; the exit status in $status.
play_and_save() {
    local change=$1
    cp ORIGINAL.ZTR A.ZTR
    # A player still running after 20 s is stopped, with status 124.
    timeout -k 2 20 "$zoetron" A > out.txt 2> err.txt &
    player_pid=$!
    local wid
    wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^ZOETRON - A\.ZTR$' | head -n1) || true
    if [ -z "$wid" ]; then
        fail "$change: no window titled 'ZOETRON - A.ZTR'"
        cat err.txt
        kill "$player_pid" 2>/dev/null || true
        wait "$player_pid" 2>/dev/null || true
        player_pid=
        status=none
        return 0
    fi
    eval "$change"
    xdotool windowfocus --sync "$wid" || true
    xdotool key P || true
    wait "$player_pid" && status=0 || status=$?
    player_pid=
}

message="Updating file 'A.ZTR' with adjusted color palette."
untouched="zoetron: 'A.ZTR' was left untouched:"

play_and_save "cp SONG.KEEP SONG.WAV; mv SONG.WAV A.ZTR"
[ "$status" = 3 ] || fail "a sound file moved over it: exit status $status"
grep -qxF "$message" out.txt || fail "a sound file moved over it: no write-back message"
grep -qxF "$untouched it is no longer the file that was played" err.txt ||
    fail "a sound file moved over it: said $(cat err.txt)"
cmp -s A.ZTR SONG.KEEP || fail "a sound file moved over it: the sound file changed"

play_and_save "cp OTHER.KEEP B.ZTR; mv B.ZTR A.ZTR"
[ "$status" = 3 ] || fail "another video moved over it: exit status $status"
grep -qxF "$untouched it is no longer the file that was played" err.txt ||
    fail "another video moved over it: said $(cat err.txt)"
cmp -s A.ZTR OTHER.KEEP || fail "another video moved over it: that video changed"

# cp writes into the played file itself: its identity and header stay.
play_and_save "cp SHAPE.KEEP A.ZTR"
[ "$status" = 3 ] || fail "a same-shape video copied over it: exit status $status"
grep -qxF "$untouched its palette is no longer the one that was played" err.txt ||
    fail "a same-shape video copied over it: said $(cat err.txt)"
cmp -s A.ZTR SHAPE.KEEP || fail "a same-shape video copied over it: that video changed"

play_and_save "truncate -s 30 A.ZTR"
[ "$status" = 3 ] || fail "cut to 30 bytes: exit status $status"
grep -qF "$untouched it is 30 bytes, shorter than its header and palette" err.txt ||
    fail "cut to 30 bytes: said $(cat err.txt)"
[ "$(stat -c %s A.ZTR)" = 30 ] || fail "cut to 30 bytes: the file is now $(stat -c %s A.ZTR) bytes"

play_and_save ":"
[ "$status" = 0 ] || fail "unchanged: exit status $status"
[ -s err.txt ] && fail "unchanged: said $(cat err.txt)"
cmp -s A.ZTR ORIGINAL.ZTR && fail "unchanged: the palette was not written"

# Two players on one file (the second through another name of it): the
# second brightens and saves; then P in the first is refused, and the file
# keeps the second's palette.
cp ORIGINAL.ZTR A.ZTR
ln -sf A.ZTR LINK.ZTR
window_of() {
    timeout 20 xdotool search --sync --onlyvisible --name "^ZOETRON - $1\$" | head -n1 || true
}
timeout -k 2 30 "$zoetron" A > out1.txt 2> err1.txt &
first_pid=$!
player_pid=$first_pid
first_wid=$(window_of 'A\.ZTR')
timeout -k 2 30 "$zoetron" LINK > out2.txt 2> err2.txt &
second_pid=$!
second_wid=$(window_of 'LINK\.ZTR')
if [ -z "$first_wid" ] || [ -z "$second_wid" ]; then
    fail "two players: no windows ('$first_wid', '$second_wid')"
    kill "$second_pid" 2>/dev/null || true
fi
xdotool windowfocus --sync "$second_wid" || true
xdotool key 2 key P || true
wait "$second_pid" && status=0 || status=$?
[ "$status" = 0 ] || fail "two players: the second's write-back: status $status, said $(cat err2.txt)"
cmp -s A.ZTR ORIGINAL.ZTR && fail "two players: the second's palette was not written"
cp A.ZTR SECOND.KEEP
xdotool windowfocus --sync "$first_wid" || true
xdotool key P || true
wait "$first_pid" && status=0 || status=$?
player_pid=
[ "$status" = 3 ] || fail "two players: the first's write-back: exit status $status"
grep -qxF "$untouched its palette is no longer the one that was played" err1.txt ||
    fail "two players: the first said $(cat err1.txt)"
cmp -s A.ZTR SECOND.KEEP || fail "two players: the second's palette was undone"
rm -f LINK.ZTR

# --- Failures before any window, each at once (at most 10 s) with its reason. ---
mkdir FOLDER.ZTR
mkfifo FIFO.ZTR
check_failure() {
    local name=$1 expected=$2 status=0
    timeout -k 2 10 "$zoetron" "$name" > out.txt 2> err.txt || status=$?
    [ "$status" = 2 ] || fail "$name: exit status $status"
    [ -s out.txt ] && fail "$name: printed $(cat out.txt)"
    [ "$(cat err.txt)" = "$expected" ] || fail "$name: said '$(cat err.txt)', not '$expected'"
}
check_failure NOSUCH "zoetron: cannot open 'NOSUCH.ZTR': no such file"
check_failure FOLDER "zoetron: cannot open 'FOLDER.ZTR': is a directory"
check_failure FIFO "zoetron: cannot open 'FIFO.ZTR': not a regular file"
check_failure SONG.KEEP "zoetron: cannot open 'SONG.KEEP.ZTR': no such file"
head -c 10 ORIGINAL.ZTR > CUT.ZTR
check_failure CUT.ZTR "zoetron: 'CUT.ZTR' is not a playable video: file is 10 bytes, shorter than its 24-byte header"

status=0
"$zoetron" --version > out.txt 2> err.txt || status=$?
[ "$status" = 0 ] && grep -qx "zoetron [0-9.]*" out.txt || fail "--version: status $status, printed $(cat out.txt)"
status=0
"$zoetron" --help > out.txt 2> err.txt || status=$?
[ "$status" = 0 ] && grep -q "^Usage: ZOETRON <FNAME>" out.txt || fail "--help: status $status"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "write-back test passed"
