#!/usr/bin/env bash
# Starts navtrak-portal on the sample rally, with its three sample pilots
# already handed in and the results published, for a first look in a
# browser: builds what it needs, flies the three flights through the built
# plug-in with navtrak-fly, then serves http://127.0.0.1:8080 until Ctrl-C.
# It prints the organiser's and the judge's one-time passwords and the
# pilots' hand-in links.
#
#   LISTEN   where to listen (default 127.0.0.1:8080)
#   DATA     the demo's folder, made afresh at each start (default portal-demo):
#            a new folder, or one an earlier start made (it holds the marker
#            .navtrak-portal-demo); any other folder is refused, never removed
#   BUILD    the build folder (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
cd "$root"
build=${BUILD:-build}
data=${DATA-portal-demo}

# The demo removes its folder at each start, so it removes only its own: a
# typo in DATA must not delete a user's files. Checked before anything is
# built or installed.
marker=.navtrak-portal-demo
refuse() {
  echo "portal.sh: DATA=$data: $*; nothing was removed" >&2
  exit 2
}
[[ -n $data ]] || refuse "empty: give the demo's folder, or leave DATA unset for portal-demo"
full=$(realpath -m -- "$data")
[[ $full != / ]] || refuse "the root of the file system"
[[ $root/ != "$full"/* ]] || refuse "the clone, or a folder that holds it"
[[ $full != "$(realpath -m -- ~)" ]] || refuse "the home folder"
if [[ -e $full ]]; then
  [[ -d $full && -f $full/$marker ]] ||
    refuse "exists, and is not a folder an earlier demo made (it has no $marker);" \
      "give a new folder, or remove this one yourself"
fi

bash scripts/setup.sh
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target navtrak navtrak-fly navtrak-portal >/dev/null

# The demo's data is its own: nothing of an earlier start is kept.
rm -rf -- "$full"
mkdir -p -- "$full/flights"
echo "navtrak-portal's demo folder, made afresh by scripts/portal.sh at each start" \
  >"$full/$marker"
data=$full
fly() { "$build"/bin/navtrak-fly -o "$data/flights/$1" "$2" >/dev/null; }
fly alpha flights/rally.flight
fly bravo tests/portal/flights/rally-bravo.flight
fly charlie tests/portal/flights/rally-charlie.flight

exec "$build"/bin/navtrak-portal demo --data "$data" --listen "${LISTEN:-127.0.0.1:8080}" \
  --task flights/rally-task.toml --route flights/rally-route.kml \
  --pilot alpha="$data/flights/alpha/RallyeAerien.kml" \
  --pilot bravo="$data/flights/bravo/RallyeAerien.kml" \
  --pilot charlie="$data/flights/charlie/RallyeAerien.kml"
