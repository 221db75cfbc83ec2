#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing,
# saying which, as root or through sudo. Run (not sourced: it exits) by
# run.sh, test.sh, package.sh and bench/run.sh, with the lists in
# build-packages.txt, run-packages.txt (what the programs load at run time
# beyond the libraries they link), test-packages.txt, sanitizer-packages.txt
# (clang, its runtime and the symbolizer of its reports, for test.sh's
# sanitized builds) and
# package-packages.txt beside it (one package per line).
#
# A user who cannot install (not root, and no sudo or sudo not allowed) gets
# the one command to run as root (with no recommended packages, as the
# scripts install them), and status 1. apt's own output goes to a
# log that is shown only when apt fails.
set -euo pipefail

missing=()
for pkg in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

cannot_install() {  # cannot_install CAUSE
  echo "need-packages: these Debian packages are missing: ${missing[*]}" >&2
  echo "need-packages: cannot install them: $1; as root, run this and try again:" >&2
  echo "    apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
}

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif ! command -v sudo >/dev/null 2>&1; then
  cannot_install "not root, and sudo is not installed"
elif sudo -n true 2>/dev/null; then
  sudo=(sudo)
elif ! id -nG | tr ' ' '\n' | grep -qxF sudo; then
  # Debian's sudoers lets the sudo group in; asking anyone else for a
  # password would only end in sudo's refusal.
  cannot_install "not root, and not allowed to use sudo (not in the sudo group)"
elif [ -t 0 ] && [ -t 2 ]; then
  # sudo asks for the password here, once; its refusal is followed by the
  # command to run instead.
  echo "need-packages: sudo is needed to install: ${missing[*]}" >&2
  sudo -v || cannot_install "sudo did not allow it"
  sudo=(sudo)
else
  cannot_install "not root, and sudo needs a password but there is no terminal to ask for it"
fi

echo "need-packages: installing missing Debian packages: ${missing[*]}" >&2
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
apt_get=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0)
if ! { "${apt_get[@]}" update && "${apt_get[@]}" install --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "need-packages: apt-get could not install: ${missing[*]}" >&2
  exit 1
fi
echo "need-packages: installed: ${missing[*]}" >&2
