#!/usr/bin/env bash
# Builds everything and flies a flight through the plug-in on the stand-in
# simulator: FLIGHT, taken from the folder you run this in, or the sample
# rally. The document lands in flight-out/RallyeAerien.kml, in that folder
# too; the path printed is relative to it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flight=${1:-$root/flights/rally.flight}
out=flight-out

# Build.
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build"

# Fly.
"$root/build/bin/navtrak-fly" --output "$out" "$flight"
