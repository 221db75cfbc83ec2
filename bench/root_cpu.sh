#!/usr/bin/env bash
# What the picture costs on X11 as a screensaver: fountain_a --root on a
# private Xvfb of each SIZE (3840x2160 and 1280x1024 by default) for 10 s
# (or SECONDS), and the CPU time the program's display thread and the X
# server took meanwhile, as a share of one core.
#   bench/root_cpu.sh [BUILD_DIR] [SECONDS] [SIZE...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-bench}"
seconds="${2:-10}"
shift $(($# > 2 ? 2 : $#))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(3840x2160 1280x1024)

# shellcheck disable=SC2046
scripts/need-packages.sh $(cat scripts/build-packages.txt) xvfb
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target fountain_a >/dev/null

ticks="$(getconf CLK_TCK)"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# utime + stime of /proc/PATH/stat, in clock ticks (the name, field 2, may
# hold spaces: the fields are counted after its closing parenthesis).
cpu() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores; ${seconds} s a run"
for size in "${sizes[@]}"; do
  Xvfb -displayfd 4 -screen 0 "${size}x24" -nolisten tcp -nocursor 4>"$work/fd" 2>"$work/log" &
  server=$!
  pids+=("$server")
  for _ in $(seq 100); do
    [ -s "$work/fd" ] && break
    sleep 0.1
  done
  if [ ! -s "$work/fd" ]; then
    echo "root_cpu.sh: Xvfb did not start:" >&2
    cat "$work/log" >&2
    exit 1
  fi
  env -i PATH="$PATH" DISPLAY=":$(head -1 "$work/fd")" "$dir/fountain_a" --root &
  program=$!
  pids+=("$program")
  thread=""
  for _ in $(seq 100); do
    for task in /proc/"$program"/task/*; do
      [ "$(cat "$task/comm" 2>/dev/null)" = display ] && thread="${task#/proc/}"
    done
    [ -n "$thread" ] && break
    sleep 0.1
  done
  if [ -z "$thread" ]; then
    echo "root_cpu.sh: fountain_a started no display thread" >&2
    exit 1
  fi
  sleep 1  # past the start
  displayBefore="$(cpu "$thread")"
  serverBefore="$(cpu "$server")"
  sleep "$seconds"
  displayAfter="$(cpu "$thread")"
  serverAfter="$(cpu "$server")"
  awk -v size="$size" -v t="$ticks" -v s="$seconds" -v d=$((displayAfter - displayBefore)) \
    -v x=$((serverAfter - serverBefore)) \
    'BEGIN { printf "%s: display thread %.1f %%, Xvfb %.1f %% of a core\n", size, 100 * d / t / s, 100 * x / t / s }'
  kill "$program" "$server"
  wait "$program" "$server" 2>/dev/null || true
  pids=()
  rm -f "$work/fd"
done
