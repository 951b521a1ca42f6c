#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and checks what arrived:
# each program runs from its installed place and tells its version, each
# manual page formats without a warning and names every option its program's
# help lists, the completions complete, the desktop's files validate, the
# file type installed is the one the desktop's tools report for a video, and
# the uninstall leaves the staging folder as it was.
#
#   install_test.sh BUILD_DIR VERSION PLAYER_CHECK
#
# PLAYER_CHECK says how the installed player is run: "version" (zoetron
# --version ends with status 0 and prints the version) or "usage" (zoetron
# with no argument ends with status 1 and prints the usage text).
set -uo pipefail
build="$1" version="$2" player_check="$3"
source="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
failed=0
fail() { echo "install_test: $*" >&2; failed=1; }

prefix=/opt/zoetron
if ! DESTDIR="$stage" "${CMAKE:-cmake}" --install "$build" --prefix "$prefix" >"$stage/install.log" 2>&1; then
    cat "$stage/install.log" >&2
    fail "cmake --install failed"
    exit 1
fi
root="$stage$prefix"
# DESTDIR is honoured: nothing lands outside the staged prefix.
stray="$(cd "$stage" && find . -type f ! -path ".$prefix/*" ! -name install.log)"
[ -z "$stray" ] || fail "installed outside the prefix: $stray"

icon_sizes=(16 32 48 128 256)
expected=(bin/zoetron bin/zoemak bin/ztr
          share/man/man1/zoetron.1 share/man/man1/zoemak.1 share/man/man1/ztr.1
          share/bash-completion/completions/zoemak share/bash-completion/completions/ztr
          share/applications/zoetron.desktop share/mime/packages/zoetron.xml
          share/thumbnailers/zoetron.thumbnailer share/metainfo/io.github.zoetron.zoetron.metainfo.xml
          share/icons/hicolor/scalable/apps/zoetron.svg)
for size in "${icon_sizes[@]}"; do expected+=("share/icons/hicolor/${size}x$size/apps/zoetron.png"); done
for file in "${expected[@]}"; do
    [ -f "$root/$file" ] || fail "$file was not installed"
done
for program in zoetron zoemak ztr; do
    [ -x "$root/bin/$program" ] || fail "bin/$program is not executable"
done

# The programs, from their installed place.
for program in zoemak ztr; do
    out="$("$root/bin/$program" --version 2>"$stage/err")"
    status=$?
    [ $status -eq 0 ] || fail "$program --version: status $status"
    [ "$out" = "$program $version" ] || fail "$program --version printed '$out', not '$program $version'"
    [ ! -s "$stage/err" ] || fail "$program --version wrote to standard error: $(cat "$stage/err")"
done
# The video module, when it is built: installed in lib/zoetron/modules, where the
# installed tools find it.
if [ -f "$build/tools/lib/zoetron/modules/libzoetron-media.so" ]; then
    [ -f "$root/lib/zoetron/modules/libzoetron-media.so" ] || fail "lib/zoetron/modules/libzoetron-media.so was not installed"
    made="$(mktemp -d)"
    if (cd "$made" && "$root/bin/zoemak" --demo --demo-frames 4 -o DEMO >/dev/null 2>"$stage/err"); then
        "$root/bin/ztr" export "$made/DEMO.ZTR" "$made/demo.mkv" --steps 3 >/dev/null 2>"$stage/err" ||
            fail "the installed ztr export to .mkv: $(cat "$stage/err")"
        [ -s "$made/demo.mkv" ] || fail "the installed ztr export wrote no .mkv"
    else
        fail "the installed zoemak --demo: $(cat "$stage/err")"
    fi
    rm -rf "$made"
fi
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
case "$player_check" in
    version)
        out="$("$root/bin/zoetron" --version 2>"$stage/err")"
        status=$?
        [ $status -eq 0 ] || fail "zoetron --version: status $status"
        [[ "$out" == *"$version"* ]] || fail "zoetron --version printed '$out', without $version"
        ;;
    usage)
        out="$("$root/bin/zoetron" 2>&1)"
        status=$?
        [ $status -eq 1 ] || fail "zoetron with no argument: status $status, not 1"
        [[ "$out" == *"Usage: ZOETRON <FNAME>"* ]] || fail "zoetron with no argument printed '$out', not the usage text"
        ;;
    *)
        fail "unknown player check '$player_check'"
        ;;
esac

# The manual pages: formatted by man without a warning, and every option the
# program's help lists is described.
options_of() {
    local program="$1"
    {
        "$root/bin/$program" --help
        if [ "$program" = ztr ]; then
            for command in info check export framecrc thumbnail; do "$root/bin/ztr" "$command" --help; done
        fi
    } | grep -o -e '--[a-z][a-z-]*' | sort -u
}
for program in zoetron zoemak ztr; do
    page="$root/share/man/man1/$program.1"
    [ -f "$page" ] || continue
    out="$(MANWIDTH=80 man --warnings -l "$page" 2>"$stage/err")"
    status=$?
    [ $status -eq 0 ] || fail "man -l $program.1: status $status"
    [ ! -s "$stage/err" ] || fail "man -l $program.1 warned: $(cat "$stage/err")"
    [[ "$out" == *"$program - "* ]] || fail "$program.1 does not name $program"
    [ "$program" = zoetron ] && continue
    while read -r option; do
        grep -qF -- "${option//-/\\-}" "$page" || fail "$program.1 does not describe $option"
        grep -qwF -- "$option" "$root/share/bash-completion/completions/$program" ||
            fail "the completion of $program does not offer $option"
    done < <(options_of "$program")
done

# The completions, as bash runs them.
completes() {
    local expected="$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    "_$1"
    [ "${COMPREPLY[*]}" = "$expected" ] || fail "completing '$*' gave '${COMPREPLY[*]}', not '$expected'"
}
# shellcheck source=/dev/null
source "$root/share/bash-completion/completions/zoemak"
# shellcheck source=/dev/null
source "$root/share/bash-completion/completions/ztr"
completes "--sound" zoemak --so
completes "packed" zoemak --sound p
completes "--demo --demo-frames" zoemak --dem
completes "export" ztr ex
completes "--frames-only" ztr export --fr
completes "--json" ztr check --j
completes "" ztr framecrc --fr
completes "--size" ztr thumbnail --si

# The desktop's files, as installed: the launcher and the metadata validate,
# each icon is a PNG of its size, the thumbnailer runs ztr.
share="$root/share"
out="$(desktop-file-validate "$share/applications/zoetron.desktop" 2>&1)" ||
    fail "desktop-file-validate: $out"
out="$(appstreamcli validate --no-net "$share/metainfo/io.github.zoetron.zoetron.metainfo.xml" 2>&1)" ||
    fail "appstreamcli validate: $out"
grep -qx 'Exec=zoetron --message-box %f' "$share/applications/zoetron.desktop" ||
    fail "the launcher does not start zoetron --message-box %f"
grep -qx 'Exec=ztr thumbnail -s %s %i %o' "$share/thumbnailers/zoetron.thumbnailer" ||
    fail "the thumbnailer does not run ztr thumbnail"
for size in "${icon_sizes[@]}"; do
    png="$share/icons/hicolor/${size}x$size/apps/zoetron.png"
    [ -f "$png" ] || continue
    # The signature, then the IHDR chunk's width and height, big-endian.
    head="$(od -An -tx1 -N24 "$png" | tr -d ' \n')"
    size_hex="$(printf '%08x%08x' "$size" "$size")"
    [ "${head:0:16}" = 89504e470d0a1a0a ] && [ "${head:32:16}" = "$size_hex" ] ||
        fail "the ${size}x$size icon is not a $size x $size PNG"
done

# The file type: installed into a data folder of its own and its cache made
# there, it is what the desktop's tools report for a video by either case
# of its name, and not for a PNG or a WAV.
mime_type_of() {  # TOOL FILE: the type TOOL reports
    case "$1" in
        xdg-mime) XDG_DATA_HOME="$stage/data" xdg-mime query filetype "$2" 2>/dev/null ;;
        gio) XDG_DATA_HOME="$stage/data" gio info -a standard::content-type "$2" 2>/dev/null |
            sed -n 's/^ *standard::content-type: //p' ;;
    esac
}
mkdir -p "$stage/data/mime/packages" "$stage/files"
"$root/bin/zoemak" --demo -o "$stage/files/CLIP" >/dev/null 2>&1 || fail "zoemak --demo failed"
cp "$stage/files/CLIP.ZTR" "$stage/files/clip.ztr"
cp "$share/icons/hicolor/16x16/apps/zoetron.png" "$stage/files/picture.png"
# A WAV of one silent sample: the RIFF and format headers, then the data.
printf 'RIFF\x25\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00data\x01\x00\x00\x00\x80' \
    > "$stage/files/sound.wav"
for tool in xdg-mime gio; do
    if ! command -v "$tool" >/dev/null; then
        fail "$tool is not installed"
        continue
    fi
    # Before the type is installed, the video is not reported as one.
    [ "$(mime_type_of "$tool" "$stage/files/CLIP.ZTR")" != video/x-ztr ] ||
        fail "$tool reports video/x-ztr before the type is installed"
done
cp "$share/mime/packages/zoetron.xml" "$stage/data/mime/packages/"
update-mime-database "$stage/data/mime" >/dev/null 2>&1 || fail "update-mime-database failed"
for tool in xdg-mime gio; do
    command -v "$tool" >/dev/null || continue
    for name in CLIP.ZTR clip.ztr picture.png sound.wav; do
        reported="$(mime_type_of "$tool" "$stage/files/$name")"
        case "$name" in
            *.ZTR | *.ztr) [ "$reported" = video/x-ztr ] || fail "$tool reports $name as '$reported', not video/x-ztr" ;;
            *) [ -n "$reported" ] && [ "$reported" != video/x-ztr ] || fail "$tool reports $name as '$reported'" ;;
        esac
    done
done
rm -rf "$stage/data" "$stage/files"

# The uninstall removes what the install wrote, and the folders it made: the
# staging folder is as it was before.
if ! DESTDIR="$stage" "${CMAKE:-cmake}" -DZOE_BUILD_DIR="$build" -P "$source/cmake/uninstall.cmake" \
    >"$stage/uninstall.log" 2>&1; then
    fail "the uninstall failed: $(cat "$stage/uninstall.log")"
fi
left="$(cd "$stage" && find . -mindepth 1 ! -name install.log ! -name uninstall.log ! -name err)"
[ -z "$left" ] || fail "the uninstall left: $(echo $left)"

exit $failed
