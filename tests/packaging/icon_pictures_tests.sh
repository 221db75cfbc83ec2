#!/usr/bin/env bash
# The pictures in docs/ that the icons (on the desktop and on the windows)
# are made from are what fountain-capture makes of each program now, bit for
# bit, with the commands the README gives: a change to what a program draws
# must come with its new picture.
#   icon_pictures_tests.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build="$1"
source_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Each program and the frames of 10 ms its picture is taken after.
for run in fountain_a:3000 fountain_b:3000 fountain_c:3000 fountain_plot:6000; do
  program="${run%%:*}"
  frames="${run#*:}"
  if ! "$build/fountain-capture" "$program" --step 0.01 --frames "$frames" --png "$work/$program.png" 2>"$work/err"; then
    fail "fountain-capture $program: $(cat "$work/err")"
  elif ! cmp -s "$work/$program.png" "$source_dir/docs/$program.png"; then
    fail "docs/$program.png is not what fountain-capture $program --step 0.01 --frames $frames makes now"
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "the pictures in docs/ are what the programs draw"
