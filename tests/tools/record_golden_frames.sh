#!/usr/bin/env bash
# Records the hashes of golden_frames.txt anew from a build's fountain-capture:
#   tests/tools/record_golden_frames.sh BUILD_DIR
# Keeps every run and frame line and replaces only the hashes. Only for an
# intended change of the pictures: the file then says which build made them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tool="$1/fountain-capture"
data="$here/golden_frames.txt"
[ -x "$tool" ] || { echo "record_golden_frames: no $tool" >&2; exit 1; }

output="$(mktemp)"
hashes="$(mktemp)"
trap 'rm -f "$output" "$hashes" "$output.new"' EXIT
while IFS= read -r line; do
  read -r kind rest <<<"$line" || true
  case "$kind" in
    run|long-run)
      read -r _name arguments <<<"$rest"
      echo "recording $_name" >&2
      # shellcheck disable=SC2086
      "$tool" $arguments --hash >"$hashes"
      echo "$line" ;;
    frame)
      read -r frame _old <<<"$rest"
      hash="$(awk -v k="$frame" '$1 == k { print $2 }' "$hashes")"
      [ -n "$hash" ] || { echo "record_golden_frames: no frame $frame in $line" >&2; exit 1; }
      echo "frame $frame $hash" ;;
    *) echo "$line" ;;
  esac
done <"$data" >"$output.new"
mv "$output.new" "$data"
