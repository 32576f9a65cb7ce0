#!/usr/bin/env bash
# Builds everything and flies a flight through the plug-in on the stand-in
# simulator: FLIGHT, taken from the folder you run this in, or the sample
# rally. The document lands in flight-out/RallyeAerien.kml, in that folder
# too; the path printed is relative to it. The sample rally is then judged
# against its route and task (flights/rally-task.toml): the correction goes
# to correction/, in that folder too, and the pilot's total is printed.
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

# Judge the sample rally; another flight has no route to be judged against.
if (( $# == 0 )); then
  echo "judged against flights/rally-task.toml, correction in correction/:"
  "$root/build/bin/navtrak-judge" --output correction \
    "$root/flights/rally-task.toml" "$out/RallyeAerien.kml"
fi
