#!/usr/bin/env bash
# Starts navtrak-portal on the sample rally, with its three sample pilots
# already handed in and the results published, for a first look in a
# browser: builds what it needs, flies the three flights through the built
# plug-in with navtrak-fly, then serves http://127.0.0.1:8080 until Ctrl-C.
# It prints the organiser's and the judge's one-time passwords and the
# pilots' hand-in links.
#
#   LISTEN   where to listen (default 127.0.0.1:8080)
#   DATA     the demo's folder, made afresh at each start (default portal-demo)
#   BUILD    the build folder (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
build=${BUILD:-build}
data=${DATA:-portal-demo}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target navtrak navtrak-fly navtrak-portal >/dev/null

# The demo's data is its own: nothing of an earlier start is kept.
rm -rf "$data"
mkdir -p "$data/flights"
fly() { "$build"/bin/navtrak-fly -o "$data/flights/$1" "$2" >/dev/null; }
fly alpha flights/rally.flight
fly bravo tests/portal/flights/rally-bravo.flight
fly charlie tests/portal/flights/rally-charlie.flight

exec "$build"/bin/navtrak-portal demo --data "$data" --listen "${LISTEN:-127.0.0.1:8080}" \
  --task flights/rally-task.toml --route flights/rally-route.kml \
  --pilot alpha="$data/flights/alpha/RallyeAerien.kml" \
  --pilot bravo="$data/flights/bravo/RallyeAerien.kml" \
  --pilot charlie="$data/flights/charlie/RallyeAerien.kml"
