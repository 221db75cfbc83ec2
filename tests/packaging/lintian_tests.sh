#!/usr/bin/env bash
# Debian's lintian on the package cpack makes from the build: no error and no
# warning. A build made with Debian's hardening flags (package.sh) must also
# show no hardening tag: every executable fortified and bound at start-up.
#   lintian_tests.sh BUILD_DIR VERSION [hardened]
set -uo pipefail
build="$1"
version="$2"
hardened="${3:-}"
command -v lintian >/dev/null || { echo "skipped: lintian is not installed (Debian: lintian)"; exit 77; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
deb="$("$(dirname "$0")/make_package.sh" "$build" "$work/out" "$version")" || { echo "$deb"; exit 1; }

# Every tag is shown and judged here (--display-info, --pedantic); lintian's
# own status says only whether it could check the package.
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
tags="$(lintian --display-info --pedantic --fail-on none --color never "$deb" 2>"$work/lintian.err")" ||
  fail "lintian could not check the package: $(cat "$work/lintian.err")"
echo "${tags:-lintian: no tags}"
grep -qE '^[EW]: ' <<<"$tags" && fail "lintian reports errors or warnings"
if [ "$hardened" = hardened ]; then
  grep -qE '^[A-Z]: fountain: hardening-' <<<"$tags" && fail "a build with Debian's hardening flags has hardening tags"
fi
[ "$failures" -eq 0 ] || exit 1
echo "lintian finds no error and no warning${hardened:+, and no hardening tag}"
