#!/usr/bin/env bash
# Builds what a flight needs (the plug-in, navtrak-fly and navtrak-judge) and
# flies a flight through the plug-in on the stand-in simulator: FLIGHT, taken
# from the folder you run this in, or the sample rally. The document lands in
# flight-out/RallyeAerien.kml, in that folder too; the path printed is
# relative to it. The sample rally is then judged against its route and task
# (flights/rally-task.toml): the correction goes to correction/, in that
# folder too, and the pilot's total is printed; the pilots' briefing of the
# sample rally goes to briefing/, and its two files are named.
#
# The build shows its progress on one line (on a terminal) and its log only
# if it fails.
#
#   NAVTRAK_JOBS   compile jobs at once (default: every core)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flight=${1:-$root/flights/rally.flight}
out=flight-out
build=$root/build
jobs=${NAVTRAK_JOBS:-$(nproc)}

log=$(mktemp)
trap 'rm -f "$log"' EXIT

# build_quietly COMMAND...: runs COMMAND with its output into the log; on a
# terminal, ninja's "[N/M]" lines become one line rewritten in place.
build_quietly() {
  local status=0 line
  "$@" 2>&1 | while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [[ -t 1 && $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      printf '\rbuilding: step %s of %s ' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    fi
  done || status=${PIPESTATUS[0]}
  [[ -t 1 ]] && printf '\r\033[K'
  if ((status != 0)); then
    echo "fly.sh: the build failed (exit $status); its log:" >&2
    cat "$log" >&2
    exit "$status"
  fi
}

# Build.
bash "$root/scripts/setup.sh"
start=$SECONDS
[[ -t 1 ]] && printf 'building in %s ...' "$build"
build_quietly cmake -S "$root" -B "$build" -G Ninja
build_quietly cmake --build "$build" -j "$jobs" --target navtrak navtrak-fly navtrak-judge navtrak-brief
echo "built in $build ($((SECONDS - start)) s)"

# Fly.
"$build/bin/navtrak-fly" --output "$out" "$flight"

# Judge the sample rally; another flight has no route to be judged against.
if (($# == 0)); then
  echo "judged against flights/rally-task.toml, correction in correction/:"
  "$build/bin/navtrak-judge" --output correction \
    "$root/flights/rally-task.toml" "$out/RallyeAerien.kml"
  echo "a judge's decision on photo 35: $build/bin/navtrak-judge $root/flights/rally-task.toml $out/RallyeAerien.kml --decisions $root/flights/rally-decisions.toml"
  echo "the pilots' briefing of the sample rally:"
  "$build/bin/navtrak-brief" --output briefing --photos "$root/flights/photos" \
    "$root/flights/rally-task.toml"
fi
