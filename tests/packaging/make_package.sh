#!/usr/bin/env bash
# Makes the Debian package of a build with cpack into a folder of the
# caller's and prints its path; on failure, cpack's output and status 1.
#   make_package.sh BUILD_DIR OUT_DIR VERSION
set -uo pipefail
build="$1"
out="$2"
version="$3"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out.log" 2>&1; then
  cat "$out.log"
  echo "FAILED: cpack"
  exit 1
fi
deb="$out/fountain_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$out"; echo "FAILED: no $deb"; exit 1; }
echo "$deb"
