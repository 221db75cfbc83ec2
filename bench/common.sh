# shellcheck shell=bash
# What the bench scripts share, sourced by them: a private Xvfb and the CPU
# time of a process's threads from /proc.

# Starts a private Xvfb of $1 (WIDTHxHEIGHT) with its files in the folder $2,
# and waits until it takes connections; sets xvfb_pid and xvfb_display
# (":N"). Ends the script with Xvfb's log where it does not start.
# shellcheck disable=SC2034  # xvfb_pid and xvfb_display are the caller's
start_private_xvfb() {
  rm -f "$2/x.fd"
  Xvfb -displayfd 4 -screen 0 "${1}x24" -nolisten tcp -nocursor 4>"$2/x.fd" 2>"$2/x.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$2/x.fd" ] && break
    sleep 0.1
  done
  if [ ! -s "$2/x.fd" ]; then
    echo "$(basename "$0"): Xvfb at $1 did not start:" >&2
    cat "$2/x.log" >&2
    exit 1
  fi
  xvfb_display=":$(head -1 "$2/x.fd")"
}

# The CPU ticks (user + system) in the stat file $1; a process's counts
# those of its threads that ended too.
ticks_of() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "$1" 2>/dev/null || echo 0; }

# The ticks of each thread of process $1, as "name=ticks ...".
threads_of() {
  local task
  for task in /proc/"$1"/task/*; do
    printf '%s=%s ' "$(tr ' ' _ <"$task/comm" 2>/dev/null)" "$(ticks_of "$task/stat")"
  done
}
