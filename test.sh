#!/usr/bin/env bash
# Builds everything and runs every test: the plain build with warnings as
# errors, then the same suite under AddressSanitizer with
# UndefinedBehaviorSanitizer (built with clang, the others with the default
# compiler, g++), and under ThreadSanitizer with UndefinedBehaviorSanitizer,
# so that both compilers' UndefinedBehaviorSanitizer see every test, and
# every motion level (the tests run each level this machine has).
#   ./test.sh          all three
#   ./test.sh --quick  the plain build only
set -euo pipefail
cd "$(dirname "$0")"

# clang and its sanitizer runtime only for the sanitized builds.
lists=(build run package test)
[ "${1:-}" = "--quick" ] || lists+=(sanitizer)
# shellcheck disable=SC2046
scripts/need-packages.sh $(for list in "${lists[@]}"; do cat "scripts/$list-packages.txt"; done)

jobs="$(nproc)"

suite() {  # suite DIR [cmake args...]
  local dir="$1"; shift
  echo "== $dir" >&2
  cmake -S . -B "$dir" -G Ninja -DFOUNTAIN_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

suite build -DCMAKE_BUILD_TYPE=Release
if [ "${1:-}" != "--quick" ]; then
  # clang, so that both compilers are held to the same bits.
  suite build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOUNTAIN_SANITIZE=address,undefined \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  suite build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOUNTAIN_SANITIZE=thread,undefined
fi
