#!/usr/bin/env bash
# The software centres' entries (AppStream metainfo) the build makes, one
# component per program: valid by appstreamcli (no network), each launching
# the program's own desktop entry, its screenshot the program's picture in
# docs/ (served under the screenshot address), its icon the program's, a
# content rating, both licences, and the release of this version.
#   metainfo_tests.sh BUILD_DIR SOURCE_DIR VERSION SCREENSHOT_URL APPSTREAM_ID_PREFIX
set -uo pipefail
build="$1"
source_dir="$2"
version="$3"
screenshot_url="$4"
id_prefix="$5"
command -v appstreamcli >/dev/null || { echo "skipped: appstreamcli is not installed (Debian: appstream)"; exit 77; }

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }

folder="$build/packaging/metainfo"
for program in fountain_a fountain_b fountain_c fountain_plot; do
  id="$id_prefix.$program"
  file="$folder/$id.metainfo.xml"
  [ -f "$file" ] || { fail "no $file"; continue; }
  report="$(appstreamcli validate --no-net --no-color "$file" 2>&1)" || fail "appstreamcli validate $id: $report"
  grep -qE '^[EW]: ' <<<"$report" && fail "appstreamcli validate $id says: $report"
  has() { grep -qF -- "$1" "$file" || fail "$id has no $1"; }
  has "<component type=\"desktop-application\">"
  has "<id>$id</id>"
  has "<launchable type=\"desktop-id\">$program.desktop</launchable>"
  [ -f "$build/packaging/applications/$program.desktop" ] || fail "$id launches $program.desktop, which the build does not make"
  has "<icon type=\"stock\">$program</icon>"
  has "<content_rating type=\"oars-1.1\""
  has "<project_license>"
  has "<metadata_license>"
  has "<release version=\"$version\""
  has "<image type=\"source\" width=\"640\" height=\"480\">$screenshot_url/$program.png</image>"
  picture="$source_dir/docs/$program.png"
  [ "$(png_size "$picture")" = 640x480 ] || fail "$id shows docs/$program.png, which is not a 640x480 PNG"
done
[ "$failures" -eq 0 ] || exit 1
echo "the AppStream metadata is valid and names each program's own entry, icon and picture"
