#!/usr/bin/env bash
# Checks that every row of a seeding table is one that compute_seeding_cases
# computes, so that the tables stay reproducible.
#   check_seeding_cases.sh TOOL a|b|c|plot TABLE_SOURCE
set -euo pipefail
tool="$1"
what="$2"
table="$3"

computed="$("$tool" "$what" | grep '^{' | tr -d ' \n')"
# The table's rows with comments and white space gone: {n, {...}},
# {phase, {...}, next} and {n, offsetX, speed, angle, color}.
rows="$(sed 's://.*$::' "$table" | tr -d ' \n' |
  grep -oE '\{(0x[0-9a-f]+|[0-9]+),(\{[^{}]*\}(,0x[0-9a-f]+)?|0x[0-9a-f]+(,0x[0-9a-f]+){3})\}' || true)"

count=0
missing=0
for row in $rows; do
  count=$((count + 1))
  if [[ "$computed" != *"$row"* ]]; then
    echo "check_seeding_cases: $table: $row is not what compute_seeding_cases $what computes" >&2
    missing=$((missing + 1))
  fi
done
if [ "$count" -eq 0 ]; then
  echo "check_seeding_cases: $table: no table rows found" >&2
  exit 1
fi
echo "$table: $count rows, $missing not reproduced"
[ "$missing" -eq 0 ]
