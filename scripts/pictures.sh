#!/usr/bin/env bash
# Regenerates the pictures of the sample rally shown in the README: six
# screens of the plug-in (About page, ready banner, armed seconds, recording
# with digits being typed, landing countdown, end message) and the judge's
# preview of the document.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target navtrak navtrak-fly navtrak-view

out=docs/pictures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Frames of flights/rally.flight at 60 frames a second.
frames=0,180,360,7646,19620,21421
./build/bin/navtrak-fly --out "$work/flight" --screens "$work/screens" \
  --screen-frames "$frames" flights/rally.flight
./build/bin/navtrak-view "$work/flight/RallyeAerien.kml" -o "$work/preview.png"

mkdir -p "$out"
names=(about ready armed recording landing end)
i=0
for f in ${frames//,/ }; do
  cp "$work/screens/$(printf 'frame-%06d.png' "$f")" "$out/screen-${names[$i]}.png"
  i=$((i + 1))
done
cp "$work/preview.png" "$out/preview.png"
echo "pictures in $out"
