#!/usr/bin/env bash
# What run.sh and test.sh tell a user before anything is built: with no
# display, and with Debian packages missing as root, through sudo, and as a
# user who cannot install. They run with a PATH of the machine's own tools
# in which id, sudo, dpkg-query, apt-get, cmake and ctest are stand-ins that
# log their calls; the real ones are never reached.
#   scripts_tests.sh SOURCE_DIR
set -uo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The stand-ins read these.
export STANDIN_LOG="$work/calls" STANDIN_MISSING="libx11-dev libpng-dev" STANDIN_UID STANDIN_SUDO STANDIN_GROUPS="someone sudo"

mkdir "$work/bin"
for tool in /usr/local/bin/* /usr/bin/* /usr/sbin/* /bin/* /sbin/*; do
  name="${tool##*/}"
  case "$name" in
    id|sudo|dpkg-query|apt-get|apt|cmake|ctest) continue ;;
  esac
  [ -e "$work/bin/$name" ] || ln -s "$tool" "$work/bin/$name"
done
cat >"$work/bin/id" <<'STANDIN'
#!/bin/bash
[ "$1" = -u ] && { echo "$STANDIN_UID"; exit 0; }
[ "$1" = -nG ] && { echo "$STANDIN_GROUPS"; exit 0; }
echo "uid=$STANDIN_UID(someone) gid=$STANDIN_UID(someone) groups=$STANDIN_UID(someone)"
STANDIN
cat >"$work/bin/dpkg-query" <<'STANDIN'
#!/bin/bash
echo "dpkg-query $*" >>"$STANDIN_LOG"
for pkg in $STANDIN_MISSING; do
  [ "${!#}" = "$pkg" ] && { echo "dpkg-query: no packages found matching $pkg" >&2; exit 1; }
done
printf 'install ok installed'
STANDIN
# sudo: "none" is not installed, "password" wants a password and then
# refuses (as for a user not in the sudoers file), "free" runs the command.
cat >"$work/bin/sudo" <<'STANDIN'
#!/bin/bash
echo "sudo $*" >>"$STANDIN_LOG"
case "$STANDIN_SUDO" in
  free) [ "$1" = -n ] && shift; exec "$@" ;;
  password)
    if [ "$1" = -n ]; then echo "sudo: a password is required" >&2; exit 1; fi
    echo "someone is not in the sudoers file.  This incident will be reported." >&2; exit 1 ;;
esac
exit 1
STANDIN
# apt-get succeeds with the noise a fresh machine's apt makes.
cat >"$work/bin/apt-get" <<'STANDIN'
#!/bin/bash
echo "apt-get $*" >>"$STANDIN_LOG"
echo "debconf: delaying package configuration, since apt-utils is not installed" >&2
echo "Setting up libx11-dev ..."
STANDIN
for tool in cmake ctest; do
  printf '#!/bin/bash\necho "%s $*" >>"$STANDIN_LOG"\nexit 3\n' "$tool" >"$work/bin/$tool"
done
chmod +x "$work/bin/"{id,dpkg-query,sudo,apt-get,cmake,ctest}

passed=0
failed=0
fail() { echo "FAILED: $case_name: $*"; ok=0; }

# One case: NAME UID SUDO DISPLAY WAYLAND_DISPLAY COMMAND...; then checks
# on $status, $output (stderr and stdout) and the log of calls.
run_case() {
  case_name="$1" STANDIN_UID="$2" STANDIN_SUDO="$3"
  local display="$4" wayland="$5"
  shift 5
  : >"$STANDIN_LOG"
  [ "$STANDIN_SUDO" = none ] && mv "$work/bin/sudo" "$work/sudo.off"
  output="$(cd "$work" && env -i HOME="$work" PATH="$work/bin" STANDIN_LOG="$STANDIN_LOG" \
    STANDIN_MISSING="$STANDIN_MISSING" STANDIN_UID="$STANDIN_UID" STANDIN_SUDO="$STANDIN_SUDO" \
    STANDIN_GROUPS="$STANDIN_GROUPS" \
    ${display:+DISPLAY="$display"} ${wayland:+WAYLAND_DISPLAY="$wayland"} "$@" </dev/null 2>&1)"
  status=$?
  output="${output//$'\r'/}"  # a terminal's line ends
  [ -e "$work/sudo.off" ] && mv "$work/sudo.off" "$work/bin/sudo"
  calls="$(cat "$STANDIN_LOG")"
  ok=1
}
expect_status() { [ "$status" -eq "$1" ] || fail "status $status, not $1; it said:"$'\n'"$output"; }
expect_line() { grep -qxF -- "$1" <<<"$output" || fail "no line '$1' in:"$'\n'"$output"; }
expect_no() { ! grep -qiF -- "$1" <<<"$output" || fail "'$1' in:"$'\n'"$output"; }
expect_no_call() { ! grep -q -- "^$1" <<<"$calls" || fail "$1 was called:"$'\n'"$calls"; }
expect_call() { grep -q -- "^$1" <<<"$calls" || fail "no call of $1 in:"$'\n'"$calls"; }
done_case() {
  if [ "$ok" -eq 1 ]; then passed=$((passed + 1)); echo "ok: $case_name"; else failed=$((failed + 1)); fi
}

no_display="run.sh: fountain_a cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"
command_line="    apt-get install --no-install-recommends libx11-dev libpng-dev"

run_case "run.sh without a display says so before installing or building" 1000 none "" "" "$source_dir/run.sh"
expect_status 1; expect_line "$no_display"; expect_no_call dpkg-query; expect_no_call cmake
[ "$(wc -l <<<"$output")" -eq 1 ] || fail "more than the one line: $output"
done_case

run_case "run.sh with an unknown program names the programs, not the display" 1000 none "" "" "$source_dir/run.sh" fountain_z
expect_status 2; expect_no "display"; expect_no_call dpkg-query
done_case

for script in run.sh test.sh; do
  run_case "$script as a user without sudo gives the command to run as root" 1000 none ":5" "" "$source_dir/$script"
  expect_status 1; expect_line "$command_line"
  expect_line "need-packages: cannot install them: not root, and sudo is not installed; as root, run this and try again:"
  expect_no "installing"; expect_no "installed:"; expect_no_call apt-get; expect_no_call cmake
  [ "$(tail -n 1 <<<"$output")" = "$command_line" ] || fail "the command is not the last word: $output"
  done_case

  run_case "$script as a sudo user with a password, with no terminal, gives the command" 1000 password "" "wayland-0" "$source_dir/$script"
  expect_status 1; expect_line "$command_line"; expect_no "installing"; expect_no "installed:"
  expect_line "need-packages: cannot install them: not root, and sudo needs a password but there is no terminal to ask for it; as root, run this and try again:"
  expect_no "sudoers"; expect_no_call apt-get; expect_no_call cmake; expect_no_call "sudo -v"
  done_case

  STANDIN_GROUPS="someone"
  run_case "$script as a user with no sudo rights says so and gives the command" 1000 password ":5" "" "$source_dir/$script"
  expect_status 1; expect_line "$command_line"; expect_no "terminal"
  expect_line "need-packages: cannot install them: not root, and not allowed to use sudo (not in the sudo group); as root, run this and try again:"
  expect_no_call apt-get; expect_no_call cmake; expect_no_call "sudo -v"
  done_case
  STANDIN_GROUPS="someone sudo"
done

if command -v script >/dev/null; then
  run_case "run.sh at a terminal: sudo asks, refuses, and the command is the last word" 1000 password ":5" "" \
    script -qec "$(printf %q "$source_dir/run.sh")" /dev/null
  expect_line "$command_line"; expect_no "installing"; expect_no_call apt-get; expect_no_call cmake
  expect_call "sudo -v"
  [ "$(tail -n 1 <<<"$output")" = "$command_line" ] || fail "the command is not the last word: $output"
  done_case
fi

run_case "test.sh as root installs quietly and says what it installed" 0 none "" "" "$source_dir/test.sh"
expect_line "need-packages: installing missing Debian packages: libx11-dev libpng-dev"
expect_line "need-packages: installed: libx11-dev libpng-dev"
expect_no "debconf"; expect_no "Setting up"; expect_call "apt-get .*install .*libx11-dev libpng-dev"
expect_call cmake
done_case

# Every build runs though the one before failed (the stand-in cmake fails
# them all), and the summary names each.
run_case "test.sh runs every build and sums them up" 0 none "" "" "$source_dir/test.sh"
expect_status 1
for build in "build (plain, g++)" "build-asan (AddressSanitizer and UndefinedBehaviorSanitizer, clang)" \
  "build-tsan (ThreadSanitizer and UndefinedBehaviorSanitizer, g++)"; do
  expect_line "$build: did not build, no test ran"
done
expect_line "test.sh: some builds or tests failed (above)"
done_case

# clang and its runtime only for the sanitized builds.
STANDIN_MISSING="libx11-dev clang libclang-rt-14-dev"
run_case "test.sh --quick installs no sanitizer compiler" 0 none "" "" "$source_dir/test.sh" --quick
expect_line "need-packages: installed: libx11-dev"; expect_no_call "dpkg-query .*clang"
done_case
run_case "test.sh installs the sanitizer compiler" 0 none "" "" "$source_dir/test.sh"
expect_line "need-packages: installed: libx11-dev clang libclang-rt-14-dev"
done_case
STANDIN_MISSING="libx11-dev libpng-dev"

run_case "run.sh through sudo without a password installs with sudo" 1000 free ":5" "" "$source_dir/run.sh"
expect_line "need-packages: installed: libx11-dev libpng-dev"; expect_no "debconf"
expect_call "sudo env DEBIAN_FRONTEND=noninteractive apt-get .*install .*libx11-dev libpng-dev"
done_case

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
