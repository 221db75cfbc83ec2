#!/usr/bin/env bash
# Builds the Debian package of the four programs and fountain-capture:
#   ./package.sh        writes build/fountain_VERSION_ARCH.deb
# Install it with: apt install ./build/fountain_*.deb
set -euo pipefail
cd "$(dirname "$0")"

# shellcheck disable=SC2046
scripts/need-packages.sh $(cat scripts/build-packages.txt scripts/package-packages.txt)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
# cpack names the file it wrote: "CPack: - package: PATH generated."
report="$(cd build && cpack -G DEB 2>&1)"
deb="$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$report")"
[ -n "$deb" ] || { echo "$report" >&2; echo "package.sh: cpack wrote no package" >&2; exit 1; }
echo "$deb"
