#!/usr/bin/env bash
# The Debian package made by cpack from the build: its control fields, its
# Depends naming the package of every library its executables link (so Xlib,
# libxkbcommon-x11 and PNG) and no other (no SDL), its files, and its fountain-capture working once unpacked.
#   package_tests.sh BUILD_DIR VERSION
set -uo pipefail
build="$1"
version="$2"
for tool in dpkg-shlibdeps file readelf; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (Debian: dpkg-dev, file, binutils)"; exit 77; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

deb="$("$(dirname "$0")/make_package.sh" "$build" "$work/out" "$version")" || { echo "$deb"; exit 1; }
architecture="$(dpkg --print-architecture)"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = fountain ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$architecture" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends="$(field Depends)"
echo "Depends: $depends"
depends_on() { grep -qF ", $1 " <<<", ${depends//,/ ,} "; }
for package in libx11-6 libxkbcommon-x11-0 libpng16-16 libc6; do
  depends_on "$package" || fail "Depends does not name $package"
done
grep -q "libsdl" <<<"$depends" && fail "Depends names SDL, which nothing links"
# And what the programs load by name at run time, as listed for run.sh.
run_packages="$(dirname "$0")/../../scripts/run-packages.txt"
if [ -f "$run_packages" ]; then
  while read -r package; do
    [ -z "$package" ] || depends_on "$package" || fail "Depends does not name $package, of run-packages.txt"
  done <"$run_packages"
fi

dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/fountain_a usr/bin/fountain_b usr/bin/fountain_c usr/bin/fountain_plot usr/bin/fountain-capture \
  usr/libexec/fountain-capture/fountain_a usr/libexec/fountain-capture/fountain_plot \
  usr/share/applications/fountain_a.desktop usr/share/icons/hicolor/48x48/apps/fountain_a.png \
  usr/share/man/man1/fountain-capture.1.gz usr/share/doc/fountain/copyright usr/share/doc/fountain/changelog.gz; do
  [ -f "$work/root/$file" ] || fail "not in the package: /$file"
done

# Every library an executable links comes from a package that Depends names.
declare -A linked  # soname -> the file it resolves to here
for executable in "$work/root/usr/bin/"* "$work/root/usr/libexec/fountain-capture/"*; do
  while read -r soname _ path _; do
    [ -n "${path:-}" ] && [ "${path:0:1}" = / ] && linked["$soname"]="$path"
  done < <(ldd "$executable" | grep -F -f <(readelf -d "$executable" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1 =>/p'))
done
[ "${#linked[@]}" -gt 0 ] || fail "no linked library found"
for soname in "${!linked[@]}"; do
  path="${linked[$soname]}"
  # dpkg knows a merged-/usr library under /lib or /usr/lib.
  owner="$(dpkg -S "$path" "${path#/usr}" "/usr$path" 2>/dev/null | head -n 1 | cut -d: -f1)"
  [ -n "$owner" ] || { fail "$soname ($path) is in no installed package"; continue; }
  echo "links $soname of $owner"
  depends_on "$owner" || fail "the executables link $soname of $owner, which Depends does not name"
done

reference="$("$build/fountain-capture" fountain_b --frames 3 --hash)"
got="$("$work/root/usr/bin/fountain-capture" fountain_b --frames 3 --hash 2>&1)" || fail "unpacked fountain-capture: $got"
[ "$got" = "$reference" ] || fail "unpacked fountain-capture printed '$got'"

[ "$failures" -eq 0 ] || exit 1
echo "the package's fields, dependencies and files are right"
