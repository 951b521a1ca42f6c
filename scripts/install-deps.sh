#!/usr/bin/env bash
# Installs the Debian 12 packages that the build and the tests need, listed
# one per line in scripts/packages.txt. As root it runs apt-get; otherwise it
# prints the command to run and stops. Nothing is done when every package is
# already installed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mapfile -t packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/packages.txt" | grep -v '^$')
# npm, for the page's tests: Debian's package, unless the installed Node
# brings its own (Node from other sources conflicts with Debian's npm).
if ! command -v npm >/dev/null 2>&1; then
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
