#!/usr/bin/env bash
# Measures fountain-capture making clips: the wall time of a lossless clip of
# 300 and of 1800 pictures (30 a second: 10 s and 60 s of the run) for each
# program, with one worker and with all, then how the speed grows with the
# workers (1, 2, 4, 8, all) on the 300-picture clips; with each clip's size,
# the run's peak memory and its CPU time (user and system: on a machine that
# others load, the CPU time staying that of one worker shows that the wall
# time lost is theirs). Runs one at a time, in one pass.
#   bench/capture_bench.sh [BUILD_DIR] [PROGRAMS...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-bench}"
shift || true
programs=("$@")
[ "${#programs[@]}" -gt 0 ] || programs=(fountain_a fountain_b fountain_c fountain_plot)

# shellcheck disable=SC2046
scripts/need-packages.sh $(cat scripts/build-packages.txt) time
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target fountain-capture >/dev/null

all="$(nproc)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# clip PROGRAM PICTURES WORKERS: prints "seconds peak-kB bytes cpu-seconds".
clip() {
  /usr/bin/time -f '%e %M %U %S' -o "$out/time" "$dir/fountain-capture" "$1" --frames "$2" \
    --step 0.03333333333333333 --animation "$out/clip.webp" --workers "$3"
  read -r seconds peak user system <"$out/time"
  echo "$seconds $peak $(stat -c %s "$out/clip.webp") $(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $all CPUs for this process" \
  "(load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo
echo "Clips, one worker against all ($all):"
printf '%-14s %8s %9s %9s %8s %10s %10s %10s %11s %11s\n' program pictures "1 (s)" "$all (s)" speed-up "1 (MB)" \
  "$all (MB)" "size (kB)" "1 CPU (s)" "$all CPU (s)"
for program in "${programs[@]}"; do
  for pictures in 300 1800; do
    read -r one onePeak oneBytes oneCpu < <(clip "$program" "$pictures" 1)
    read -r many manyPeak manyBytes manyCpu < <(clip "$program" "$pictures" "$all")
    if [ "$oneBytes" != "$manyBytes" ]; then
      echo "capture_bench.sh: $program: $oneBytes bytes with one worker, $manyBytes with $all" >&2
      exit 1
    fi
    printf '%-14s %8s %9s %9s %7sx %10s %10s %10s %11s %11s\n' "$program" "$pictures" "$one" "$many" \
      "$(ratio "$one" "$many")" "$((onePeak / 1024))" "$((manyPeak / 1024))" "$((oneBytes / 1024))" "$oneCpu" "$manyCpu"
  done
done

counts=(1 2 4 8)
[ "$all" -gt 8 ] && counts+=("$all")
echo
echo "Speed-up against one worker, 300 pictures:"
printf '%-14s' program
for workers in "${counts[@]}"; do printf ' %9s' "$workers"; done
echo
for program in "${programs[@]}"; do
  printf '%-14s' "$program"
  base=""
  for workers in "${counts[@]}"; do
    read -r seconds _ _ _ < <(clip "$program" 300 "$workers")
    [ -n "$base" ] || base="$seconds"
    printf ' %8sx' "$(ratio "$base" "$seconds")"
  done
  echo
done
