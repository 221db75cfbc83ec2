#!/usr/bin/env bash
# Builds the Debian package of the four programs and fountain-capture:
#   ./package.sh        writes build-deb/fountain_VERSION_ARCH.deb
# Install it with: apt install ./build-deb/fountain_*.deb
#
# The package is built apart from the other builds, in build-deb, with
# Debian's own compiler and linker flags (dpkg-buildflags, every hardening
# feature: fortified functions, stack protector, read-only relocations bound
# at start-up), on top of the project's Release optimisation. It is made only
# when that build still reproduces the recorded frames.
set -euo pipefail
cd "$(dirname "$0")"

# shellcheck disable=SC2046
scripts/need-packages.sh $(cat scripts/build-packages.txt scripts/package-packages.txt)
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { echo "$(dpkg-buildflags --get "$1") $(dpkg-buildflags --get CPPFLAGS)"; }
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="$(flags CFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build-deb
if ! report="$(ctest --test-dir build-deb -L golden -LE long -j "$(nproc)" --timeout 600 2>&1)"; then
  echo "$report" >&2
  echo "package.sh: the build with Debian's flags does not reproduce the recorded frames; no package made" >&2
  exit 1
fi
# cpack names the file it wrote: "CPack: - package: PATH generated."
report="$(cd build-deb && cpack -G DEB 2>&1)"
deb="$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$report")"
[ -n "$deb" ] || { echo "$report" >&2; echo "package.sh: cpack wrote no package" >&2; exit 1; }
echo "$deb"
