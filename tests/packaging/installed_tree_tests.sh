#!/usr/bin/env bash
# cmake --install into a temporary prefix: every file in its place, the
# desktop entries valid and naming installed programs and icons, the icons
# square PNGs of their folder's size, and the installed fountain-capture
# finding its drivers relative to itself (the same hashes as the build's,
# also after the whole prefix is moved).
#   installed_tree_tests.sh BUILD_DIR APPSTREAM_ID_PREFIX SIZES...
set -uo pipefail
build="$1"
id_prefix="$2"
shift 2
sizes=("$@")
programs=(fountain_a fountain_b fountain_c fountain_plot)

command -v desktop-file-validate >/dev/null ||
  { echo "skipped: desktop-file-validate is not installed (Debian: desktop-file-utils)"; exit 77; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

if ! cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAILED: cmake --install"
  exit 1
fi
prefix="$work/prefix"

# The PNG's width and height from its IHDR chunk.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }

expected=(bin/fountain-capture share/man/man1/fountain-capture.1.gz)
expected+=(share/doc/fountain/copyright share/doc/fountain/changelog.gz)
for program in "${programs[@]}"; do
  expected+=("bin/$program" "libexec/fountain-capture/$program" "share/applications/$program.desktop"
    "share/man/man1/$program.1.gz" "share/applications/screensavers/$program.desktop"
    "share/xscreensaver/config/$program.xml")
  for size in "${sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$program.png")
  done
  expected+=("share/metainfo/$id_prefix.$program.metainfo.xml")
done
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
extra="$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))"
[ -z "$extra" ] || fail "installed beyond the list: $extra"

for program in "${programs[@]}"; do
  entry="$prefix/share/applications/$program.desktop"
  [ -f "$entry" ] || continue
  report="$(desktop-file-validate "$entry" 2>&1)" || fail "desktop-file-validate $program.desktop: $report"
  [ -z "$report" ] || fail "desktop-file-validate $program.desktop says: $report"
  exec_line="$(sed -n 's/^Exec=//p' "$entry")"
  [ -x "$prefix/bin/$exec_line" ] || fail "$program.desktop runs '$exec_line', not an installed program"
  icon="$(sed -n 's/^Icon=//p' "$entry")"
  for size in "${sizes[@]}"; do
    file="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    [ -f "$file" ] || { fail "$program.desktop: no icon $icon at ${size}x${size}"; continue; }
    got="$(png_size "$file")"
    [ "$got" = "${size}x${size}" ] || fail "$file is $got"
  done
done

# As screensavers: each entry valid and running its installed program on the
# daemon's window; each description naming the program as the daemon's list
# does, with the same option.
for program in "${programs[@]}"; do
  entry="$prefix/share/applications/screensavers/$program.desktop"
  [ -f "$entry" ] || continue
  report="$(desktop-file-validate "$entry" 2>&1)" || fail "desktop-file-validate screensavers/$program.desktop: $report"
  # Screensaver is a category of no menu, as in every daemon's entries; the
  # validator's hint that no menu shows it is what is meant.
  report="$(grep -v 'hint: value "Screensaver;" for key "Categories" .* does not contain a registered main category' <<<"$report")"
  [ -z "$report" ] || fail "desktop-file-validate screensavers/$program.desktop says: $report"
  exec_line="$(sed -n 's/^Exec=//p' "$entry")"
  [ "$exec_line" = "$program --root" ] || fail "screensavers/$program.desktop runs '$exec_line'"
  [ -x "$prefix/bin/${exec_line%% *}" ] || fail "screensavers/$program.desktop runs no installed program"
  config="$prefix/share/xscreensaver/config/$program.xml"
  [ -f "$config" ] || continue
  grep -q "<screensaver name=\"$program\" _label=\"[^\"]\+\">" "$config" || fail "$program.xml names another program"
  grep -q '<command arg="--root"/>' "$config" || fail "$program.xml gives no --root"
  grep -q "<_description>" "$config" || fail "$program.xml has no description"
  if command -v xmllint >/dev/null; then
    report="$(xmllint --noout "$config" 2>&1)" || fail "$program.xml is not well-formed: $report"
  fi
  # Every option of the program's usage is in its manual page, and every
  # option its xscreensaver description passes is in its usage.
  page="$(gunzip -c "$prefix/share/man/man1/$program.1.gz")"
  usage="$("$prefix/bin/$program" --help 2>&1)" || fail "$program --help: $usage"
  for option in $(grep -o 'arg="-[-a-z]*' "$config" | sed 's/^arg="//' | sort -u); do
    grep -qF -- " $option" <<<"$usage" || fail "$program.xml passes $option, which $program --help does not name"
  done
  for option in $(grep -o -- ' -[-a-z][a-z-]*' <<<"$usage" | sort -u); do
    grep -qF -- "${option//-/\\-}" <<<"$page" || fail "the manual page of $program does not describe $option"
  done
done

manual="$(gunzip -c "$prefix/share/man/man1/fountain-capture.1.gz")"
for section in SYNOPSIS OPTIONS "EXIT STATUS" EXAMPLES; do
  grep -qx "\.SH $section" <<<"$manual" || fail "the manual page has no $section section"
done
# Every option of the usage message is in the manual page (in roff, \-\-name).
usage="$("$prefix/bin/fountain-capture" 2>&1)"
options="$(grep -o -- '--[a-z][a-z-]*' <<<"$usage" | sort -u)"
[ -n "$options" ] || fail "no options in the usage message: $usage"
for option in $options; do
  grep -qF -- "${option//-/\\-}" <<<"$manual" || fail "the manual page does not describe $option"
done

reference="$("$build/fountain-capture" fountain_plot --frames 5 --hash)"
got="$("$prefix/bin/fountain-capture" fountain_plot --frames 5 --hash 2>&1)" ||
  fail "installed fountain-capture: $got"
[ "$got" = "$reference" ] || fail "installed fountain-capture printed '$got', the build's '$reference'"

mv "$prefix" "$work/moved"
got="$("$work/moved/bin/fountain-capture" fountain_c --frames 2 --hash 2>&1)" ||
  fail "fountain-capture of a moved prefix: $got"
[ "$got" = "$("$build/fountain-capture" fountain_c --frames 2 --hash)" ] ||
  fail "fountain-capture of a moved prefix printed '$got'"

# Without its drivers the front says which file it could not run.
rm -rf "$work/moved/libexec"
got="$("$work/moved/bin/fountain-capture" fountain_a --frames 1 2>&1)"
status=$?
[ "$status" -eq 1 ] || fail "fountain-capture without drivers ended with $status"
grep -qF "fountain-capture: cannot run $work/moved/bin/../libexec/fountain-capture/fountain_a: No such file or directory" <<<"$got" ||
  fail "fountain-capture without drivers said: $got"

[ "$failures" -eq 0 ] || exit 1
echo "the installed tree is complete; its fountain-capture finds its drivers"
