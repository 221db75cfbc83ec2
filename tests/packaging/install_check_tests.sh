#!/usr/bin/env bash
# `cmake --install` from a build that lacks some of what it copies (a build of
# one target, as a user may have made) stops before it copies anything and
# says what to build; from a sanitized build it says that such a build
# installs nothing. Configures fresh builds of the source in a temporary
# folder and builds one program, as ./run.sh once did.
#   install_check_tests.sh SOURCE_DIR
set -uo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# install_case BUILD EXPECTED_TEXT...: the install into a fresh prefix fails,
# says each EXPECTED_TEXT, and leaves the prefix empty.
install_case() {
  local build="$1"; shift
  local prefix="$work/prefix-$(basename "$build")"
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 && fail "the install from $build succeeded"
  for text in "$@"; do
    tr -s ' \n' ' ' <"$work/install.log" | grep -qF -- "$text" || fail "the install from $build did not say '$text'"
  done
  [ -z "$(find "$prefix" -type f 2>/dev/null)" ] || fail "the install from $build copied: $(find "$prefix" -type f)"
  cat "$work/install.log"
}

if cmake -S "$source_dir" -B "$work/one" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 &&
  cmake --build "$work/one" --target fountain_a >>"$work/configure.log" 2>&1; then
  install_case "$work/one" "fountain: the build $work/one lacks files the install copies, so nothing was installed" \
    "cmake --build $work/one --target fountain_install_files" "$work/one/packaging/man/fountain_a.1.gz" \
    "$work/one/bin/fountain-capture"
else
  cat "$work/configure.log"; fail "a build of fountain_a alone"
fi

if cmake -S "$source_dir" -B "$work/sanitized" -G Ninja -DFOUNTAIN_SANITIZE=address,undefined >"$work/configure.log" 2>&1; then
  install_case "$work/sanitized" "fountain: a sanitized build (address,undefined) installs nothing"
else
  cat "$work/configure.log"; fail "configuring a sanitized build"
fi

[ "$failures" -eq 0 ] || exit 1
echo "an install from an incomplete or sanitized build copies nothing and says why"
