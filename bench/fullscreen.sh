#!/usr/bin/env bash
# Measures the bigger picture in a private Xvfb of 3840x2160 (or SIZE):
# the paged program's frame times in the window and full screen in one run,
# and the display thread's refreshes per second.
#   bench/fullscreen.sh [BUILD_DIR] [SIZE]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-bench}"
size="${2:-3840x2160}"

# shellcheck disable=SC2046
scripts/need-packages.sh $(cat scripts/build-packages.txt) xvfb
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target fullscreen_bench

log="$(mktemp)"
Xvfb -displayfd 4 -screen 0 "${size}x24" -nolisten tcp -nocursor 4>"$log.fd" 2>"$log" &
server=$!
trap 'kill "$server" 2>/dev/null; rm -f "$log" "$log.fd"' EXIT
for _ in $(seq 100); do
  [ -s "$log.fd" ] && break
  sleep 0.1
done
if [ ! -s "$log.fd" ]; then
  echo "fullscreen.sh: Xvfb did not start:" >&2
  cat "$log" >&2
  exit 1
fi
export DISPLAY=":$(head -1 "$log.fd")"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores; Xvfb ${size}, no window manager"
"$dir/bench/fullscreen_bench" frames
