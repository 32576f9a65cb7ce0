#!/usr/bin/env bash
# The release check of reproducibility: builds the release (target
# navtrak-package) twice, once from this source tree and once from a copy of
# it in another place, in build folders of different names and depths, with
# different umasks and time zones, and compares the two Linux Navtrak.xpl,
# the two Windows Navtrak.xpl and the two zips byte for byte. A club can so
# check that a published zip comes from the published source, wherever it
# checks the source out: with the same tools (Debian 12's compilers,
# mingw-w64, binutils and zip, as scripts/setup.sh installs them), the default
# build (cmake -S . -B build -G Ninja && cmake --build build) makes
# build/release/Navtrak-<version>.zip with the same sha256 as the published
# one.
#
#   check-reproducible.sh [WORK]     (default: build-reproducible)
#
# The copy holds the files git knows of (tracked, or untracked and not
# ignored) as they are now, changes included. Run by scripts/test.sh in its
# release stage; it takes the time of two release builds. The builds stay in
# WORK for inspection.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
root=$(cd "$here/../.." && pwd)
cd "$root"
work=$(realpath -m "${1:-build-reproducible}")
jobs=${NAVTRAK_JOBS:-$(nproc)}
need_tool cmake ninja cmp git tar

copy=$work/elsewhere/navtrak-source
first=$work/a
second=$copy/build-second/b
rm -rf "$work"
mkdir -p "$work" "$copy"
git ls-files -z --cached --others --exclude-standard |
  tar -c --null --ignore-failed-read -T - -f - | tar -x -C "$copy" -f - ||
  fail "cannot copy the source tree to $copy"

build() { # SOURCE BUILD_FOLDER UMASK TZ
  local source=$1 dir=$2 log=$work/$(basename "$2").log
  mkdir -p "$(dirname "$dir")"
  (
    umask "$3"
    export TZ=$4
    cmake -S "$source" -B "$dir" -G Ninja >"$log" 2>&1 &&
      cmake --build "$dir" -j "$jobs" --target navtrak-package >>"$log" 2>&1
  ) || fail "the release build in $dir failed:" "$(tail -n 30 "$log")"
}
build "$root" "$first" 022 UTC
build "$copy" "$second" 077 Pacific/Auckland

files=(Navtrak/lin_x64/Navtrak.xpl Navtrak/win_x64/Navtrak.xpl)
zip=$(cd "$first/release" && ls Navtrak-*.zip)
files+=("$zip")
differ=()
for file in "${files[@]}"; do
  a=$first/release/$file b=$second/release/$file
  [[ -f $a && -f $b ]] || fail "$file: not made by both builds ($a, $b)"
  cmp -s "$a" "$b" || differ+=("$file: $(cmp "$a" "$b" 2>&1 | sed 's/^[^ ]* [^ ]* //' || true)")
done
(( ${#differ[@]} == 0 )) ||
  fail "two builds of the same source in $first and $second differ:" "${differ[@]}"
for file in "${files[@]}"; do
  echo "reproducible: $file, $(wc -c <"$first/release/$file") bytes, sha256 $(sha256sum "$first/release/$file" | cut -d" " -f1), the same in both builds"
done
