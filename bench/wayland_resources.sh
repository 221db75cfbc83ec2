#!/usr/bin/env bash
# What a window costs on Wayland against the same window on X11: fountain_a
# windowed for 20 s (or SECONDS) on sway headless at 1280x800, interleaved
# three times with the same program on a private Xvfb of that size, each
# run's resident memory (now and at its peak), peak address space, threads,
# CPU (the program's thread and the display thread) and any GL, Mesa or SDL
# library mapped; then full screen on a 3840x2160 output, the pictures it
# gives the compositor each second and the display thread's CPU.
#   bench/wayland_resources.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
. bench/common.sh
dir="${1:-build-bench}"
seconds="${2:-20}"

# shellcheck disable=SC2046
scripts/need-packages.sh $(cat scripts/build-packages.txt) xvfb sway
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target fountain_a >/dev/null

work="$(mktemp -d)"
chmod 755 "$work"  # the way to the runtime folder for the user sway runs as
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# sway refuses root: as root it runs, with the program, as nobody.
as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi
runtime="$work/runtime"
mkdir -m 0700 "$runtime"
cp "$dir/fountain_a" "$runtime/fountain_a"
printf 'xwayland disable\noutput HEADLESS-1 resolution 1280x800\n' >"$runtime/config"
[ "$(id -u)" = 0 ] && chown -R 65534:65534 "$runtime"

env -i PATH="$PATH" HOME="$runtime" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman "${as_user[@]}" sway --config "$runtime/config" \
  >"$work/sway.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  ls "$runtime"/wayland-* "$runtime"/sway-ipc.* >/dev/null 2>&1 && break
  sleep 0.1
done
socket="$(basename "$(ls "$runtime"/wayland-? | head -1)")"
swaysock="$(ls "$runtime"/sway-ipc.* | head -1)"
wayland_env=(env -i PATH="$PATH" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" SWAYSOCK="$swaysock")

start_private_xvfb 1280x800 "$work"
pids+=("$xvfb_pid")
x_env=(env -i PATH="$PATH" DISPLAY="$xvfb_display")

ticks="$(getconf CLK_TCK)"

# Runs the program under $@ for $seconds and prints one line of figures.
measure() {
  local label="$1"
  shift
  "$@" >/dev/null 2>&1 &
  local launcher=$!
  pids+=("$launcher")
  local pid=""
  for _ in $(seq 100); do
    pid="$(pgrep -n -x fountain_a || true)"
    [ -n "$pid" ] && break
    sleep 0.05
  done
  sleep 1
  local before after start end
  before="$(threads_of "$pid")"
  start="$(date +%s.%N)"
  sleep "$seconds"
  after="$(threads_of "$pid")"
  end="$(date +%s.%N)"
  local rss hwm peak threads mapped
  rss="$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")"
  hwm="$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")"
  peak="$(awk '/^VmPeak/ { print $2 }' "/proc/$pid/status")"
  threads="$(awk '/^Threads/ { print $2 }' "/proc/$pid/status")"
  mapped="$({ grep -oE '[^/ ]*(libEGL|libGL|libgbm|mesa|dri|libSDL)[^/ ]*$' "/proc/$pid/maps" || true; } | sort -u | tr '\n' ' ')"
  kill "$pid"
  wait "$launcher" 2>/dev/null || true
  awk -v label="$label" -v b="$before" -v a="$after" -v t="$ticks" -v s="$start" -v e="$end" \
    -v rss="$rss" -v hwm="$hwm" -v peak="$peak" -v threads="$threads" -v mapped="${mapped:-none}" '
    BEGIN {
      n = split(b, bs, " "); for (i = 1; i <= n; ++i) { split(bs[i], kv, "="); was[kv[1]] += kv[2] }
      n = split(a, as, " "); for (i = 1; i <= n; ++i) { split(as[i], kv, "="); now[kv[1]] += kv[2] }
      wall = e - s; total = 0; parts = ""
      for (name in now) { c = (now[name] - was[name]) / t / wall * 100; total += c; parts = parts sprintf(" %s %.1f%%", name, c) }
      printf "%-8s resident %5.1f MB (peak %5.1f), address space peak %6.1f MB, %d threads, CPU %5.1f%% (%s ), mapped: %s\n",
        label, rss / 1024, hwm / 1024, peak / 1024, threads, total, substr(parts, 2), mapped
    }'
}

echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores; sway headless and Xvfb at 1280x800, ${seconds} s a run"
for round in 1 2 3; do
  measure "wayland" "${wayland_env[@]}" "${as_user[@]}" "$runtime/fountain_a"
  measure "x11" "${x_env[@]}" "$dir/fountain_a"
done

# Full screen on a 3840x2160 output: the pictures given to the compositor
# each second, counted from the protocol log.
"${wayland_env[@]}" "${as_user[@]}" swaymsg output HEADLESS-1 resolution 3840x2160 >/dev/null
"${wayland_env[@]}" WAYLAND_DEBUG=client "${as_user[@]}" "$runtime/fountain_a" 2>"$work/full.log" &
pids+=($!)
sleep 1
pid="$(pgrep -n -x fountain_a)"
"${wayland_env[@]}" "${as_user[@]}" swaymsg "[pid=$pid] fullscreen enable" >/dev/null
sleep 2
before="$(threads_of "$pid")"
commits_before="$(grep -c 'wl_surface@3.commit' "$work/full.log" || true)"
start="$(date +%s.%N)"
sleep 10
end="$(date +%s.%N)"
after="$(threads_of "$pid")"
commits_after="$(grep -c 'wl_surface@3.commit' "$work/full.log" || true)"
size="$(grep -oE 'create_buffer\(new id wl_buffer@[0-9]+, 0, [0-9]+, [0-9]+' "$work/full.log" | tail -1 | awk -F', ' '{ print $3 "x" $4 }')"
kill "$pid"
awk -v b="$before" -v a="$after" -v t="$ticks" -v s="$start" -v e="$end" -v c0="$commits_before" \
  -v c1="$commits_after" -v size="$size" '
  BEGIN {
    n = split(b, bs, " "); for (i = 1; i <= n; ++i) { split(bs[i], kv, "="); was[kv[1]] += kv[2] }
    n = split(a, as, " "); for (i = 1; i <= n; ++i) { split(as[i], kv, "="); now[kv[1]] += kv[2] }
    wall = e - s
    printf "full screen 3840x2160 (buffers %s): %.1f pictures a second, the display thread %.1f%% of a core, the program %.1f%%\n",
      size, (c1 - c0) / wall, (now["display"] - was["display"]) / t / wall * 100, (now["fountain_a"] - was["fountain_a"]) / t / wall * 100
  }'
