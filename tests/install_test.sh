#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and checks what arrived:
# each program runs from its installed place and tells its version, each
# manual page formats without a warning and names every option its program's
# help lists, and the completions complete.
#
#   install_test.sh BUILD_DIR VERSION PLAYER_CHECK
#
# PLAYER_CHECK says how the installed player is run: "version" (zoetron
# --version ends with status 0 and prints the version) or "usage" (zoetron
# with no argument ends with status 1 and prints the usage text).
set -uo pipefail
build="$1" version="$2" player_check="$3"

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

expected=(bin/zoetron bin/zoemak bin/ztr
          share/man/man1/zoetron.1 share/man/man1/zoemak.1 share/man/man1/ztr.1
          share/bash-completion/completions/zoemak share/bash-completion/completions/ztr)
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

exit $failed
