#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all: the three paged
# programs (each links its own rule) and the plotted one, each ending with a
# table of its figures against its straightforward frame.
#   bench/run.sh [BUILD_DIR] [benchmark options...]
# BUILD_DIR defaults to build-bench; options such as --benchmark_min_time=1
# or --benchmark_repetitions=5 go to every benchmark program.
set -euo pipefail
cd "$(dirname "$0")/.."

dir="build-bench"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  dir="$1"
  shift
fi

# shellcheck disable=SC2046
scripts/need-packages.sh $(cat scripts/build-packages.txt)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target paged_bench_a paged_bench_b paged_bench_c plotted_bench

echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores; $(uname -sr)"
for program in paged_bench_a paged_bench_b paged_bench_c plotted_bench; do
  echo "== $program"
  "$dir/bench/$program" "$@"
done
