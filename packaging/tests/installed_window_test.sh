#!/usr/bin/env bash
# The installed fountain_a, started as its desktop entry says, under a
# private Xvfb: its 640x480 window appears, and a key press ends it with
# status 0.
#   installed_window_test.sh BUILD_DIR
set -uo pipefail
build="$1"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (Debian: xvfb, xdotool)"; exit 77; }
done

work="$(mktemp -d)"
server=""
program=""
cleanup() {
  [ -n "$program" ] && kill -KILL "$program" 2>/dev/null
  [ -n "$server" ] && kill -TERM "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; [ -s "$work/program.log" ] && cat "$work/program.log"; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }

# Xvfb picks a free display and writes its number on fd 3 once it listens.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not come up: $(cat "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY

command="$(sed -n 's/^Exec=//p' "$work/prefix/share/applications/fountain_a.desktop")"
PATH="$work/prefix/bin:$PATH" $command >"$work/program.log" 2>&1 &
program=$!

window=""
for _ in $(seq 200); do
  window="$(xdotool search --onlyvisible --name '^fountain_a$' 2>/dev/null | head -n 1)"
  [ -n "$window" ] && break
  kill -0 "$program" 2>/dev/null || fail "fountain_a ended before its window appeared"
  sleep 0.1
done
[ -n "$window" ] || fail "no window named fountain_a within 20 s"
geometry="$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')"
[ "$geometry" = "640x480" ] || fail "the window is $geometry, not 640x480"

xdotool windowfocus --sync "$window" key space
for _ in $(seq 100); do
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$program" 2>/dev/null && fail "fountain_a still runs 10 s after a key press"
wait "$program"
status=$?
program=""
[ "$status" -eq 0 ] || fail "fountain_a ended with status $status after a key press"
echo "the installed fountain_a opened its 640x480 window and ended on a key press with status 0"
