#!/usr/bin/env bash
# The release check of reproducibility: builds the release (target
# navtrak-package) twice from this source tree, in two fresh folders of
# different names and depths, with different umasks and time zones, and
# compares the two Linux Navtrak.xpl, the two Windows Navtrak.xpl and the two
# zips byte for byte. A club can so check that a published zip comes from the
# published source.
#
#   check-reproducible.sh [WORK]     (default: build-reproducible)
#
# Run by scripts/test.sh in its release stage; it takes the time of two
# release builds. The two build folders stay in WORK for inspection.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
root=$(cd "$here/../.." && pwd)
cd "$root"
work=$(realpath -m "${1:-build-reproducible}")
jobs=$(nproc)
need_tool cmake ninja cmp

first=$work/a
second=$work/second/folder-b
rm -rf "$work"
mkdir -p "$work" "$(dirname "$second")"
build() { # FOLDER UMASK TZ
  local dir=$1
  (
    umask "$2"
    export TZ=$3
    cmake -S "$root" -B "$dir" -G Ninja >"$dir.log" 2>&1 &&
      cmake --build "$dir" -j "$jobs" --target navtrak-package >>"$dir.log" 2>&1
  ) || fail "the release build in $dir failed:" "$(tail -n 30 "$dir.log")"
}
build "$first" 022 UTC
build "$second" 077 Pacific/Auckland

files=(Navtrak/lin_x64/Navtrak.xpl Navtrak/win_x64/Navtrak.xpl)
zip=$(cd "$first/release" && ls Navtrak-*.zip)
files+=("$zip")
differ=()
for file in "${files[@]}"; do
  a=$first/release/$file b=$second/release/$file
  [[ -f $a && -f $b ]] || fail "$file: not made by both builds ($a, $b)"
  cmp -s "$a" "$b" || differ+=("$file: $(cmp "$a" "$b" 2>&1 | sed 's/^[^ ]* [^ ]* //')")
done
(( ${#differ[@]} == 0 )) ||
  fail "two builds of the same source in $first and $second differ:" "${differ[@]}"
for file in "${files[@]}"; do
  echo "reproducible: $file, $(wc -c <"$first/release/$file") bytes, sha256 $(sha256sum "$first/release/$file" | cut -d" " -f1), the same in both builds"
done
