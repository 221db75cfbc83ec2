#!/usr/bin/env bash
# Measures the bigger picture in a private Xvfb of 3840x2160 (or SIZE):
# the paged program's frame times in the window and full screen in one run,
# and the display thread's refreshes per second.
#   bench/fullscreen.sh [BUILD_DIR] [SIZE]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
. bench/common.sh
dir="${1:-build-bench}"
size="${2:-3840x2160}"

# shellcheck disable=SC2046
scripts/need-packages.sh $(cat scripts/build-packages.txt) xvfb
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target fullscreen_bench

work="$(mktemp -d)"
trap 'kill "${xvfb_pid:-}" 2>/dev/null; rm -rf "$work"' EXIT
start_private_xvfb "$size" "$work"
export DISPLAY="$xvfb_display"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores; Xvfb ${size}, no window manager"
"$dir/bench/fullscreen_bench" frames
