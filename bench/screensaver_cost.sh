#!/usr/bin/env bash
# What the screensaver mode costs: fountain_a drawing into the root window
# (--root) of a private Xvfb at 1280x1024 and at 3840x2160, fountain_plot
# --root at 1280x1024, xscreensaver's galaxy hack beside them at both sizes,
# and fountain_a in its own window at 1280x1024, at a rate of 60 (where the
# build takes --max-fps) and as fast as it goes. Each run settles 2 s, then
# for SECONDS (10) of wall time: the program's CPU (all its threads, and
# each), the X server's, from /proc, in per cent of one core; the pictures
# the window is shown each second (bench/pictures_shown, through DAMAGE);
# and the frames computed each second, where the build takes --fps. Ends
# with a table of the figures beside the budgets the mode aims for. It
# reports and asserts nothing: status 0 unless a run could not be made.
#   bench/screensaver_cost.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
. bench/common.sh
dir="${1:-build-bench}"
seconds="${2:-10}"
galaxy=/usr/libexec/xscreensaver/galaxy

# shellcheck disable=SC2046
scripts/need-packages.sh $(cat scripts/build-packages.txt) xvfb libxdamage-dev
# galaxy is xscreensaver-data's; without it the galaxy rows say so.
[ -x "$galaxy" ] || scripts/need-packages.sh xscreensaver-data || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target fountain_a fountain_plot pictures_shown >/dev/null

work="$(mktemp -d)"
pids=()
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ticks="$(getconf CLK_TCK)"
status=0
server=""
x_env=()

# Starts a private Xvfb of $1 (WIDTHxHEIGHT) in place of the one before.
start_server() {
  stop_server
  start_private_xvfb "$1" "$work"
  server=$xvfb_pid
  pids+=("$server")
  # Nothing of the caller's session: no XSCREENSAVER_WINDOW for --root, no
  # Wayland display to be preferred.
  x_env=(env -i PATH="$PATH" HOME="${HOME:-/}" DISPLAY="$xvfb_display")
}

stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
  fi
}

# Whether process $1 is still running (not ended, nor ended and unwaited).
running() {
  local state
  state="$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$1/stat" 2>/dev/null || true)"
  [ -n "$state" ] && [ "$state" != Z ]
}

# Whether $1's --help names the option $2.
takes_option() {
  "${x_env[@]}" "$1" --help 2>&1 | grep -qE -- "(^|[^-[:alnum:]])$2([^-[:alnum:]]|\$)"
}

# One row of the table, "|"-separated: run, where it draws, screen, program
# CPU, its threads, server CPU, pictures shown a second, frames computed a
# second, the budget.
row() { local IFS='|'; echo "$*" >>"$work/rows"; }

# measure LABEL SCREEN TARGET BUDGET COMMAND...: runs COMMAND on the
# display, settles, and measures for $seconds; TARGET is the observed
# window: root, or pid for the window the program opens itself.
measure() {
  local label="$1" screen="$2" target="$3" budget="$4" where="root window"
  shift 4
  [ "$target" = pid ] && where="own window"
  local out="$work/run.out" err="$work/run.err"
  "${x_env[@]}" "$@" >"$out" 2>"$err" &
  local pid=$!  # env runs the program in its own place
  pids+=("$pid")
  sleep 2
  if ! running "$pid"; then
    echo "$label at $screen: did not run: $(tail -n 3 "$err" | tr '\n' ' ')"
    row "$label" "$where" "$screen" "did not run" "" "" "" "" "$budget"
    status=1
    return
  fi
  [ "$target" = pid ] && target="pid=$pid"
  local before threads_before server_before start end after threads_after server_after shown
  before="$(ticks_of "/proc/$pid/stat")"
  threads_before="$(threads_of "$pid")"
  server_before="$(ticks_of "/proc/$server/stat")"
  start="$(date +%s.%N)"
  if ! shown="$("${x_env[@]}" "$dir/bench/pictures_shown" "$target" "$seconds" 2>&1)"; then
    echo "$label at $screen: pictures not counted: $shown"
    shown="not counted"
    status=1
  fi
  end="$(date +%s.%N)"
  after="$(ticks_of "/proc/$pid/stat")"
  threads_after="$(threads_of "$pid")"
  server_after="$(ticks_of "/proc/$server/stat")"
  local ran=1
  running "$pid" || ran=0
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ "$ran" = 0 ]; then
    echo "$label at $screen: ended during the run: $(tail -n 3 "$err" | tr '\n' ' ')"
    row "$label" "$where" "$screen" "ended during the run" "" "" "" "" "$budget"
    status=1
    return
  fi
  local computed
  # The last report of --fps, of the last 5 s; "n/a" without the option.
  computed="$(sed -nE 's/.*= *([0-9.]+) FPS.*/\1/p' "$out" | tail -n 1)"
  case " $* " in
  *" --fps "*) computed="${computed:-none printed}" ;;
  *) computed="n/a" ;;
  esac
  awk -v label="$label" -v where="$where" -v screen="$screen" -v budget="$budget" -v t="$ticks" -v s="$start" -v e="$end" \
    -v p0="$before" -v p1="$after" -v b="$threads_before" -v a="$threads_after" -v x0="$server_before" \
    -v x1="$server_after" -v shown="$shown" -v computed="$computed" -v rows="$work/rows" '
    BEGIN {
      wall = e - s
      n = split(b, bs, " "); for (i = 1; i <= n; ++i) { split(bs[i], kv, "="); was[kv[1]] += kv[2] }
      n = split(a, as, " "); for (i = 1; i <= n; ++i) { split(as[i], kv, "="); now[kv[1]] += kv[2]; order[i] = kv[1] }
      parts = ""
      for (i = 1; i <= n; ++i) {
        name = order[i]
        if (name in seen) continue
        seen[name] = 1
        parts = parts sprintf(", %s %.1f %%", name, (now[name] - was[name]) / t / wall * 100)
      }
      total = sprintf("%.1f %%", (p1 - p0) / t / wall * 100)
      xcpu = sprintf("%.1f %%", (x1 - x0) / t / wall * 100)
      pictures = shown ~ /per second/ ? shown : ""
      sub(/.*= /, "", pictures); sub(/ per second.*/, "", pictures)
      if (pictures == "") pictures = shown
      printf "%-24s %-11s %-9s CPU %s (%s), X server %s, pictures shown/s %s, frames computed/s %s\n",
        label, where, screen, total, substr(parts, 3), xcpu, pictures, computed
      printf "%s|%s|%s|%s|%s|%s|%s|%s|%s\n", label, where, screen, total, substr(parts, 3), xcpu, pictures, computed,
        budget >>rows
    }'
}

# The program CPU of the run $1 on screen $2 (a number), empty when it has
# none.
cpu_of_row() {
  awk -F'|' -v l="$1" -v s="$2" '$1 == l && $3 == s && $4 ~ /%$/ { sub(/ %/, "", $4); print $4 }' "$work/rows"
}

: >"$work/rows"
echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores; $(uname -sr); a private Xvfb, no window manager; ${seconds} s a run after 2 s"

for screen in 1280x1024 3840x2160; do
  start_server "$screen"
  aim=$([ "$screen" = 1280x1024 ] && echo "≤ 3 %, 60 pictures/s" || echo "≤ 8 %, 60 pictures/s")
  fps=()
  takes_option "$dir/fountain_a" --fps && fps=(--fps)
  measure "fountain_a --root" "$screen" root "$aim" "$dir/fountain_a" --root "${fps[@]}"
  if [ "$screen" = 1280x1024 ]; then
    plot_fps=()
    takes_option "$dir/fountain_plot" --fps && plot_fps=(--fps)
    measure "fountain_plot --root" "$screen" root "$aim" "$dir/fountain_plot" --root "${plot_fps[@]}"
  fi
  if [ -x "$galaxy" ]; then
    measure "galaxy -root" "$screen" root "" "$galaxy" -root
  else
    echo "galaxy -root at $screen: galaxy not installed"
    row "galaxy -root" "root window" "$screen" "galaxy not installed" "" "" "" "" ""
  fi
  if [ "$screen" = 1280x1024 ]; then
    if takes_option "$dir/fountain_a" --max-fps; then
      measure "fountain_a --max-fps 60" "$screen" pid "≤ 3 %, 60 pictures/s" \
        "$dir/fountain_a" --max-fps 60 "${fps[@]}"
    else
      echo "fountain_a --max-fps 60 (own window) at $screen: not available in this build"
      row "fountain_a --max-fps 60" "own window" "$screen" "not available in this build" "" "" "" "" "≤ 3 %, 60 pictures/s"
    fi
    measure "fountain_a" "$screen" pid "" "$dir/fountain_a" "${fps[@]}"
  fi
done
stop_server

echo
echo "| run | draws into | screen | program CPU | its threads | X server CPU | pictures shown/s | frames computed/s | aim |"
echo "|---|---|---|---|---|---|---|---|---|"
awk -F'|' '{ printf "| `%s` | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7, $8, $9 }' \
  "$work/rows"
echo
for screen in 1280x1024 3840x2160; do
  ours="$(cpu_of_row "fountain_a --root" "$screen")"
  theirs="$(cpu_of_row "galaxy -root" "$screen")"
  if [ -n "$ours" ] && [ -n "$theirs" ]; then
    awk -v o="$ours" -v t="$theirs" -v s="$screen" \
      'BEGIN { printf "fountain_a --root CPU / galaxy -root CPU at %s: %s\n", s, (t > 0 ? sprintf("%.1f", o / t) : "galaxy used no CPU measurable") }'
  else
    echo "fountain_a --root CPU / galaxy -root CPU at $screen: no figure (a run is missing)"
  fi
done
exit "$status"
