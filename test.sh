#!/usr/bin/env bash
# Builds everything and runs every test: the plain build with warnings as
# errors, then the same suite under AddressSanitizer with
# UndefinedBehaviorSanitizer (built with clang, the others with the default
# compiler, g++), and under ThreadSanitizer with UndefinedBehaviorSanitizer,
# so that both compilers' UndefinedBehaviorSanitizer see every test, and
# every motion level (the tests run each level this machine has).
#   ./test.sh          all three
#   ./test.sh --quick  the plain build only
# Every build runs even when an earlier one failed; the run ends with a
# summary of each (passed, failed and skipped tests, the skips with their
# reasons) and status 1 when any build or test failed.
set -uo pipefail
cd "$(dirname "$0")" || exit 1

# clang, its sanitizer runtime and the symbolizer only for the sanitized
# builds.
lists=(build run package test)
[ "${1:-}" = "--quick" ] || lists+=(sanitizer)
# shellcheck disable=SC2046
scripts/need-packages.sh $(for list in "${lists[@]}"; do cat "scripts/$list-packages.txt"; done) || exit 1

jobs="$(nproc)"
summary=()
failed=0

# The counts and the skips of one build from CTest's JUnit report: a skip's
# reason is the line after GoogleTest's "Skipped", or a "skipped: " line of
# a test that skips with its exit status; a test CTest could not run counts
# as failed.
report() {  # report JUNIT_FILE
  awk '
    function decode(text) {
      gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
      gsub(/&apos;/, "\047", text); gsub(/&amp;/, "\\&", text)
      return text
    }
    function finish() {
      if (name == "") return
      if (state == "run") {
        passed++
      } else if (state == "skip") {
        if (reason == "") reason = "(no reason given)"
        skipped++; count[reason]++; names[reason] = names[reason] "\n      " name
      } else {
        failures++; failedNames = failedNames "\n    " name
      }
      name = ""
    }
    /<testcase / {
      finish()
      match($0, /name="[^"]*"/); name = decode(substr($0, RSTART + 6, RLENGTH - 7)); sub(/  #.*/, "", name)
      match($0, /status="[^"]*"/); state = substr($0, RSTART + 8, RLENGTH - 9)
      reason = ""; nextIsReason = 0
    }
    /<skipped message="SKIP_(REGULAR_EXPRESSION_MATCHED|RETURN_CODE)/ { state = "skip" }
    nextIsReason { reason = decode($0); nextIsReason = 0 }
    /: Skipped$/ && reason == "" { nextIsReason = 1 }
    /^[ \t]*(<system-out>)?skipped: / && reason == "" { reason = decode($0); sub(/^[ \t]*(<system-out>)?skipped: /, "", reason) }
    END {
      finish()
      printf "%d passed, %d failed, %d skipped\n", passed, failures, skipped
      if (failures) printf "  failed:%s\n", failedNames
      for (r in count) printf "  skipped, %d: %s%s\n", count[r], r, names[r]
    }
  ' "$1"
}

suite() {  # suite DIR DESCRIPTION [cmake args...]
  local dir="$1" description="$2" start=$SECONDS status=0 result
  shift 2
  echo "== $dir: $description" >&2
  rm -f "$dir/junit.xml"
  if ! cmake -S . -B "$dir" -G Ninja -DFOUNTAIN_WERROR=ON "$@" >/dev/null || ! cmake --build "$dir" -j "$jobs"; then
    summary+=("$dir ($description): did not build, no test ran")
    failed=1
    return
  fi
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 --output-junit junit.xml || status=$?
  if [ -f "$dir/junit.xml" ]; then
    result="$(report "$dir/junit.xml")"
  else
    result="no test report"
  fi
  [ "$status" -eq 0 ] || failed=1
  summary+=("$dir ($description, $(((SECONDS - start) / 60))m$(((SECONDS - start) % 60))s): $result")
}

suite build "plain, g++" -DCMAKE_BUILD_TYPE=Release
if [ "${1:-}" != "--quick" ]; then
  # clang, so that both compilers are held to the same bits.
  suite build-asan "AddressSanitizer and UndefinedBehaviorSanitizer, clang" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFOUNTAIN_SANITIZE=address,undefined -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  suite build-tsan "ThreadSanitizer and UndefinedBehaviorSanitizer, g++" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFOUNTAIN_SANITIZE=thread,undefined
fi

echo "== summary" >&2
printf '%s\n' "${summary[@]}" >&2
if [ "$failed" -ne 0 ]; then
  echo "test.sh: some builds or tests failed (above)" >&2
  exit 1
fi
echo "test.sh: every build passed" >&2
