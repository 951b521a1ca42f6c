#!/usr/bin/env bash
# Checks the Debian package that make deb built: lintian finds no error and
# no warning (what it would warn of is overridden in the package, with the
# reason); the package names its maintainer and the libraries it needs,
# installs under /usr only, and holds the copyright file, the changelog and
# the manual pages gzipped without a name or time in them; unpacked with
# dpkg-deb -x into a folder, its programs run (--version), its manual pages
# open, and its desktop files validate.
#
#   deb_test.sh PACKAGE.deb
set -uo pipefail
deb="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "deb_test: $*" >&2; failed=1; }

version="$(dpkg-deb -f "$deb" Version)"
arch="$(dpkg-deb -f "$deb" Architecture)"
[ "$(basename "$deb")" = "zoetron_${version}_$arch.deb" ] ||
    fail "the package is named $(basename "$deb"), not zoetron_${version}_$arch.deb"

# lintian, every tag looked for: an error or a warning fails. Then every tag
# found is shown, the overridden ones with their reasons (lintian counts
# those as found when it shows them, so that run's status is not looked at).
lintian --display-info --pedantic --display-experimental --fail-on error,warning "$deb" \
    >"$work/lintian.txt" 2>&1 || fail "lintian: $(grep -v '^running with root' "$work/lintian.txt")"
lintian --display-info --pedantic --display-experimental --show-overrides "$deb" 2>&1 |
    grep -v '^running with root'

[ "$(dpkg-deb -f "$deb" Maintainer)" = "ZOETRON developers <developers@zoetron.invalid>" ] ||
    fail "Maintainer is '$(dpkg-deb -f "$deb" Maintainer)'"
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libc6 libsdl2-2.0-0 libpng16-16; do
    [[ "$depends" == *"$library "* ]] || fail "Depends does not name $library: $depends"
done
outside="$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v -e '^\./$' -e '^\./usr/' | grep -v '^\./usr$')"
[ -z "$outside" ] || fail "files outside /usr: $outside"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -q '^\./usr/local' && fail "files under /usr/local"

root="$work/root"
dpkg-deb -x "$deb" "$root" || { fail "dpkg-deb -x failed"; exit 1; }
doc="$root/usr/share/doc/zoetron"
head -n1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
zcat "$doc/changelog.Debian.gz" | head -n1 | grep -q "^zoetron ($version) " ||
    fail "the changelog does not start with version $version"

# gzip -n: no name (flag bit 3) and no time (bytes 4 to 7) in the header.
for gz in "$doc/changelog.Debian.gz" "$root"/usr/share/man/man1/*.1.gz; do
    header="$(od -An -tx1 -N8 "$gz" | tr -d ' \n')"
    [ "${header:0:4}" = 1f8b ] && [ $((0x${header:6:2} & 8)) -eq 0 ] && [ "${header:8:8}" = 00000000 ] ||
        fail "$(basename "$gz") is not gzipped with -n"
done

for program in zoetron zoemak ztr; do
    out="$(SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$root/usr/bin/$program" --version 2>&1)"
    status=$?
    [ $status -eq 0 ] && [[ "$out" == "$program ${version%-*}" ]] ||
        fail "$program --version: status $status, printed '$out'"
    page="$root/usr/share/man/man1/$program.1.gz"
    out="$(MANWIDTH=80 man --warnings -l "$page" 2>"$work/err")"
    [ $? -eq 0 ] && [ ! -s "$work/err" ] && [[ "$out" == *"$program - "* ]] ||
        fail "man -l $program.1.gz: $(cat "$work/err")"
done

# The video module, from which dpkg-shlibdeps finds FFmpeg's libraries:
# the unpacked ztr writes a video file through it.
[[ "$depends" == *"libavcodec"* ]] || fail "Depends does not name libavcodec: $depends"
(cd "$work" && "$root/usr/bin/zoemak" --demo --demo-frames 4 -o DEMO >/dev/null 2>"$work/err") ||
    fail "zoemak --demo: $(cat "$work/err")"
"$root/usr/bin/ztr" export "$work/DEMO.ZTR" "$work/demo.mkv" --steps 3 >/dev/null 2>"$work/err" &&
    [ -s "$work/demo.mkv" ] || fail "ztr export to .mkv: $(cat "$work/err")"

desktop-file-validate "$root/usr/share/applications/zoetron.desktop" || fail "the launcher does not validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.zoetron.zoetron.metainfo.xml" >"$work/as.txt" 2>&1 ||
    fail "the metadata does not validate: $(cat "$work/as.txt")"
[ -f "$root/usr/share/mime/packages/zoetron.xml" ] || fail "no file type in the package"
[ -f "$root/usr/share/thumbnailers/zoetron.thumbnailer" ] || fail "no thumbnailer entry in the package"

[ $failed -eq 0 ] && echo "deb_test: $(basename "$deb"), $(stat -c %s "$deb") bytes: all passed"
exit $failed
