#!/usr/bin/env bash
# Builds one fountain program and runs it in a window: ./run.sh [PROGRAM]
# PROGRAM is fountain_a (the default), fountain_b, fountain_c or fountain_plot.
set -euo pipefail
cd "$(dirname "$0")"

program="${1:-fountain_a}"
case "$program" in
  fountain_a|fountain_b|fountain_c|fountain_plot) ;;
  *) echo "run.sh: unknown program '$program' (fountain_a, fountain_b, fountain_c or fountain_plot)" >&2; exit 2 ;;
esac

# Without a display the program cannot open its window: say so before
# installing and building anything, as the program itself would.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: $program cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)" >&2
  exit 1
fi

# shellcheck disable=SC2046
scripts/need-packages.sh $(cat scripts/build-packages.txt scripts/run-packages.txt)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# With what `cmake --install build` copies, so that an install after this is
# complete.
cmake --build build --target "$program" fountain_install_files
exec "build/$program"
