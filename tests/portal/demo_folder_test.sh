#!/usr/bin/env bash
# scripts/portal.sh removes its DATA folder at each start: it must refuse,
# before it builds, installs or removes anything, every DATA that is not a
# demo's own folder, and leave that folder as it was.
#
# The script runs as a copy in a clone of its own making, beside a home of
# its own, so that a broken check removes nothing but this test's folder
# (without scripts/setup.sh there, a script that gets past its checks
# stops at once).
set -euo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd -P)/scripts/portal.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clone=$work/clone
mkdir -p "$clone/scripts" "$work/home" "$work/user" "$work/old-demo" "$work/marked-folder"
cp "$script" "$clone/scripts/portal.sh"
echo "the clone's file" >"$clone/CMakeLists.txt"
echo "a user's file" >"$work/user/notes.txt"
echo "a demo folder of an earlier version, without the marker" >"$work/old-demo/portal.db"
echo "a file" >"$work/file"
mkdir "$work/marked-folder/.navtrak-portal-demo" # a folder, not the demo's marker file

failed=0
# DATA (relative to the clone), and what the refusal says.
while IFS='|' read -r data says; do
  status=0
  out=$(cd "$work/user" && HOME=$work/home DATA="$data" BUILD="$work/no-build" \
    bash "$clone/scripts/portal.sh" 2>&1) || status=$?
  if ((status != 2)) || [[ $out != *"$says"* ]] || [[ $out != *"nothing was removed"* ]]; then
    echo "FAILED: DATA='$data': exit $status, expected 2 saying '$says': $out"
    failed=1
  fi
done <<CASES
|empty
/|the root of the file system
.|the clone
..|the clone, or a folder that holds it
$clone|the clone
$clone/scripts/..|the clone
$work/home|the home folder
scripts|is not a folder an earlier demo made
$work/user|is not a folder an earlier demo made
$work/old-demo|is not a folder an earlier demo made
$work/file|is not a folder an earlier demo made
$work/marked-folder|is not a folder an earlier demo made
CASES

# A new folder, and one an earlier demo made, pass the checks: the script
# goes on to scripts/setup.sh, which this clone lacks, and stops there.
mkdir "$work/earlier-demo"
echo "made by the demo" >"$work/earlier-demo/.navtrak-portal-demo"
for data in "$work/new-demo" "$work/earlier-demo" portal-demo; do
  status=0
  out=$(cd "$work/user" && HOME=$work/home DATA="$data" BUILD="$work/no-build" \
    bash "$clone/scripts/portal.sh" 2>&1) || status=$?
  if ((status == 0 || status == 2)) || [[ $out == *"nothing was removed"* ]] ||
    [[ $out != *setup.sh* ]]; then
    echo "FAILED: DATA='$data' should pass the checks: exit $status: $out"
    failed=1
  fi
done

# Nothing was removed, and nothing was built.
for kept in "$clone/CMakeLists.txt" "$clone/scripts/portal.sh" "$work/user/notes.txt" \
  "$work/old-demo/portal.db" "$work/file" "$work/home" "$work/earlier-demo/.navtrak-portal-demo"; do
  [[ -e $kept ]] || { echo "FAILED: $kept was removed"; failed=1; }
done
[[ ! -e $work/no-build ]] || { echo "FAILED: a refused DATA built"; failed=1; }
((failed == 0)) && echo passed
exit $failed
