#!/usr/bin/env bash
# Regenerates the pictures shown in the README: six screens of the plug-in
# during the sample rally (About page, ready banner, armed seconds, recording
# with digits being typed, landing countdown, end message), the judge's
# preview of the sample rally, of a one-hour and of a three-hour flight, and
# the correction sheet of the sample rally, the first two pages of its
# pilots' briefing, and the portal's pages as the browser test plays the
# sample event (portal-*.png).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
# BUILD: the build folder, build by default.
build=${BUILD:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target navtrak navtrak-fly navtrak-view navtrak-judge navtrak-brief \
  navtrak-portal portal_test_postgres

out=docs/pictures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Frames of flights/rally.flight at 60 frames a second.
frames=0,180,360,7646,19620,21421
"$build"/bin/navtrak-fly --out "$work/rally" --screens "$work/screens" \
  --screen-frames "$frames" flights/rally.flight
"$build"/bin/navtrak-view "$work/rally/RallyeAerien.kml" -o "$work/preview.png"

# Readable at any length: an hour and three hours.
"$build"/bin/navtrak-fly --out "$work/one-hour" flights/one-hour.flight
"$build"/bin/navtrak-view "$work/one-hour/RallyeAerien.kml" -o "$work/preview-one-hour.png"
"$build"/bin/navtrak-fly --out "$work/three-hours" bench/three-hours.flight
"$build"/bin/navtrak-view "$work/three-hours/RallyeAerien.kml" -o "$work/preview-three-hours.png"

# The correction sheet of the sample rally (its pilot is the folder's name).
# Judged from the work folder, so that the sheet names the document as
# rally/RallyeAerien.kml, the same on every run.
judge=$(cd "$build" && pwd)/bin/navtrak-judge
(cd "$work" && "$judge" "$root/flights/rally-task.toml" rally/RallyeAerien.kml -o correction)
pdftoppm -png -r 110 -singlefile "$work/correction/rally.pdf" "$work/sheet"

# The pilots' briefing of the sample rally: its first page, the course, and
# its second, the navigation log.
"$build"/bin/navtrak-brief flights/rally-task.toml --photos flights/photos \
  -o "$work/briefing" >/dev/null
pdftoppm -png -r 80 -f 1 -l 1 -singlefile "$work/briefing/briefing.pdf" "$work/brief-course"
pdftoppm -png -r 80 -f 2 -l 2 -singlefile "$work/briefing/briefing.pdf" "$work/brief-log"

mkdir -p "$out"
names=(about ready armed recording landing end)
i=0
for f in ${frames//,/ }; do
  cp "$work/screens/$(printf 'frame-%06d.png' "$f")" "$out/screen-${names[$i]}.png"
  i=$((i + 1))
done
cp "$work/preview.png" "$out/preview.png"
cp "$work/preview-one-hour.png" "$out/preview-one-hour.png"
cp "$work/preview-three-hours.png" "$out/preview-three-hours.png"
cp "$work/sheet.png" "$out/sheet.png"
cp "$work/brief-course.png" "$out/brief-course.png"
cp "$work/brief-log.png" "$out/brief-log.png"
# The portal's pages, taken by its browser test as it plays the sample event.
/usr/bin/python3 tests/portal/browser_test.py --portal "$build"/bin/navtrak-portal \
  --fly "$build"/bin/navtrak-fly --judge "$build"/bin/navtrak-judge \
  --postgres "$build"/bin/portal_test_postgres --backend sqlite --screens "$out" >/dev/null
echo "pictures in $out"
