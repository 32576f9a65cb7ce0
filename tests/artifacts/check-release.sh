#!/usr/bin/env bash
# Checks of the release: the folder Navtrak/ and its zip.
#
#   check-release.sh CMAKE ZIP FOLDER README_SOURCE
#
# The zip holds exactly Navtrak/README.txt, Navtrak/lin_x64/Navtrak.xpl and
# Navtrak/win_x64/Navtrak.xpl, byte for byte the folder's files; the folder
# holds nothing else; the pilots' README is plain ASCII, the packaged one,
# and says what a pilot needs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

cmake=${1:?CMAKE} zip=${2:?ZIP} folder=${3:?FOLDER} readme=${4:?README_SOURCE}
need_tool readelf x86_64-w64-mingw32-objdump
[[ -f $zip ]] || fail "$zip: no such file (build the navtrak-package target)"
[[ -d $folder ]] || fail "$folder: no such folder (build the navtrak-package target)"

expected=$(printf '%s\n' Navtrak/README.txt Navtrak/lin_x64/Navtrak.xpl Navtrak/win_x64/Navtrak.xpl)

in_folder=$(cd "$folder/.." && find Navtrak -type f | sort)
same_set "files in the release folder $folder" "$expected" "$in_folder"

entries=$("$cmake" -E tar tf "$zip" | grep -v '/$' | sort) || fail "$zip: cannot be listed"
same_set "entries of $zip" "$expected" "$entries"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$cmake" -E tar xf "$zip") || fail "$zip: cannot be extracted"
while read -r file; do
  cmp -s "$work/$file" "$folder/../$file" || fail "$zip: $file differs from $folder/../$file"
done <<<"$expected"

lin=$folder/lin_x64/Navtrak.xpl win=$folder/win_x64/Navtrak.xpl
readelf -h "$lin" | grep -qE 'Type:[[:space:]]+DYN' && readelf -h "$lin" | grep -qE 'Machine:[[:space:]]+Advanced Micro Devices X86-64' ||
  fail "$lin: not an x86-64 ELF shared object"
x86_64-w64-mingw32-objdump -f "$win" | grep -q 'file format pei-x86-64' ||
  fail "$win: not a 64-bit PE file"
# Shipped without debugging sections.
if readelf -S "$lin" | grep -q '\.debug_'; then fail "$lin: still has debugging sections"; fi
if x86_64-w64-mingw32-objdump -h "$win" | grep -q '\.debug_'; then fail "$win: still has debugging sections"; fi

text=$folder/README.txt
cmp -s "$text" "$readme" || fail "$text differs from $readme"
if LC_ALL=C grep -n '[^[:print:][:space:]]' "$text" >/dev/null; then
  fail "$text: not plain ASCII, at:" "$(LC_ALL=C grep -n '[^[:print:][:space:]]' "$text")"
fi
if grep -q $'\r' "$text"; then fail "$text: has CR characters"; fi
missing=()
for phrase in 'X-Plane/Resources/plugins/' 'lin_x64/Navtrak.xpl' 'win_x64/Navtrak.xpl' \
              'RallyeAerien.kml' 'Plugins > NAVTRAK > "DEMARRER Navtrak"' '"Quitter"' 'stopwatch'; do
  grep -qF "$phrase" "$text" || missing+=("$phrase")
done
(( ${#missing[@]} == 0 )) || fail "$text does not tell the pilot:" "${missing[@]}"
echo "$zip: $(wc -c <"$zip") bytes, entries: $(echo $entries)"
