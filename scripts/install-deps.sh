#!/usr/bin/env bash
# Installs the Debian 12 packages listed one per line in scripts/packages.txt:
# with "all" (the default) every one, which the build and the tests need; with
# "play" only those whose comment begins with "play", which the player and
# zoemak need. As root it runs apt-get; otherwise it prints the command to run
# and stops. Nothing is done when every package is already installed.
#
#   scripts/install-deps.sh [all|play]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
set_name="${1:-all}"
case "$set_name" in
    all | play) ;;
    *) echo "install-deps.sh: unknown package set '$set_name' (all or play)" >&2; exit 2 ;;
esac
mapfile -t packages < <(awk -v set="$set_name" '
    {
        name = $0; comment = ""
        if ((i = index(name, "#")) > 0) { comment = substr(name, i + 1); name = substr(name, 1, i - 1) }
        gsub(/[[:space:]]/, "", name)
        if (name != "" && (set == "all" || comment ~ /^[[:space:]]*play([^[:alnum:]]|$)/)) print name
    }' "$here/packages.txt")
# npm, for the page's tests: Debian's package, unless the installed Node
# brings its own (Node from other sources conflicts with Debian's npm).
if [ "$set_name" = all ] && ! command -v npm >/dev/null 2>&1; then
    packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y "${packages[@]}"
else
    echo "These packages are missing: ${missing[*]}" >&2
    echo "Install them with:" >&2
    echo "sudo apt-get install -y ${packages[*]}"
    exit 1
fi
