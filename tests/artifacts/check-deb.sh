#!/usr/bin/env bash
# The Debian package of the judge's tools, as a club gets it.
#
#   check-deb.sh CPACK_CONFIG WORK VERSION NAVTRAK_FLY SOURCE PROGRAM...
#
# Builds the package with cpack into WORK (from what the build made: cpack
# builds nothing), then checks:
#   - its fields (dpkg-deb -I): name, version, architecture, and Depends
#     naming the runtime libraries and the font, never a -dev package;
#   - its files (dpkg-deb -c): PROGRAM... in /usr/bin and no other program,
#     everything under /usr or /etc, nothing of the plug-in, the stand-in or
#     the tests;
#   - its programs, unpacked: stripped, no RPATH, each answers --help, and
#     the sample rally flown by NAVTRAK_FLY is judged and drawn by the
#     unpacked navtrak-judge and navtrak-view;
#   - that apt would install it, bringing in only packages that the system's
#     archives offer (apt-get install --simulate ./navtrak-tools_*.deb).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

config=${1:?CPACK_CONFIG} work=${2:?WORK} version=${3:?VERSION} fly=${4:?NAVTRAK_FLY}
source=${5:?SOURCE}
shift 5
programs=("$@")
((${#programs[@]} > 0)) || fail "no program to package"
need_tool cpack dpkg-deb dpkg-shlibdeps file apt-get apt-cache readelf

rm -rf "$work"
mkdir -p "$work"
cpack -G DEB --config "$config" -B "$work" >"$work/cpack.log" 2>&1 ||
  fail "cpack -G DEB failed:" "$(tail -n 30 "$work/cpack.log")"
arch=$(dpkg --print-architecture)
debs=("$work"/navtrak-tools_*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "cpack made no single navtrak-tools_*.deb in $work:" "$(ls "$work")"
deb=${debs[0]}
[[ $(basename "$deb") == "navtrak-tools_${version}_$arch.deb" ]] ||
  fail "the package is named $(basename "$deb"), not navtrak-tools_${version}_$arch.deb"

# --- fields ---------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == navtrak-tools ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), not $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture), not $arch"
[[ -n $(field Maintainer) && -n $(field Description) ]] || fail "no Maintainer or Description:" "$(dpkg-deb -I "$deb")"
depends=$(field Depends)
# The names alone, one a line: "libc6 (>= 2.34), libcairo2 (>= 1.10.0) | x" -> libc6, libcairo2, x
names=$(tr ',|' '\n\n' <<<"$depends" | sed -E 's/\(.*\)//; s/:any$//; s/[[:space:]]//g' | grep -v '^$' | sort -u)
for needed in libc6 libstdc++6 libcairo2 libxml2 fonts-dejavu-core; do
  grep -qx "$needed" <<<"$names" || fail "Depends does not name $needed:" "$depends"
done
dev=$(grep -E -- '-dev$' <<<"$names" || true)
[[ -z $dev ]] || fail "Depends names development packages:" "$dev"

# --- files ----------------------------------------------------------------------
files=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' | grep -v '/$' | sort)
outside=$(grep -vE '^/(usr|etc)/' <<<"$files" || true)
[[ -z $outside ]] || fail "files outside /usr and /etc:" "$outside"
local_=$(grep -E '^/usr/local/' <<<"$files" || true)
[[ -z $local_ ]] || fail "files under /usr/local, which is not a package's:" "$local_"
installed=$(grep -E '^/usr/bin/' <<<"$files" | sed 's|^/usr/bin/||' | sort)
same_set "the programs in /usr/bin" "$(printf '%s\n' "${programs[@]}" | sort)" "$installed"
stray=$(grep -Ei '(\.xpl|/navtrak-fly|\.dll|\.exe|\.a|\.h|\.hpp|\.cmake|\.pc)$|_tests?$|/tests/' <<<"$files" || true)
[[ -z $stray ]] || fail "files of the plug-in, the stand-in, the tests or for developers:" "$stray"

# --- the programs, unpacked ----------------------------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root"
for program in "${programs[@]}"; do
  binary=$root/usr/bin/$program
  [[ -x $binary ]] || fail "$program is not executable in the package"
  ! readelf -d "$binary" | grep -qE 'RPATH|RUNPATH' ||
    fail "$program keeps a library path:" "$(readelf -d "$binary" | grep -E 'RPATH|RUNPATH')"
  ! readelf -S "$binary" | grep -q '\.debug_info' || fail "$program is not stripped"
  "$binary" --help >"$work/$program.help" 2>&1 ||
    fail "the packaged $program --help failed:" "$(head -n 20 "$work/$program.help")"
done

# The sample rally, judged and drawn by the packaged tools, away from the
# build and source folders.
cd "$work"
"$fly" --output rally "$source/flights/rally.flight" >fly.log 2>&1 ||
  fail "navtrak-fly could not fly the sample rally:" "$(cat fly.log)"
"$root/usr/bin/navtrak-judge" "$root/usr/share/doc/navtrak-tools/examples/rally-task.toml" \
  rally/RallyeAerien.kml --output correction >judge.log 2>&1 ||
  fail "the packaged navtrak-judge could not judge the sample rally:" "$(cat judge.log)"
[[ -s correction/rally.pdf && -s correction/rally.json ]] ||
  fail "the packaged navtrak-judge wrote no sheet:" "$(ls correction)"
"$root/usr/bin/navtrak-view" rally/RallyeAerien.kml -o preview.png >view.log 2>&1 ||
  fail "the packaged navtrak-view could not draw the sample rally:" "$(cat view.log)"
[[ $(head -c 4 preview.png | tail -c 3) == PNG ]] ||
  fail "the packaged navtrak-view wrote no PNG"

# --- what apt would bring in ------------------------------------------------------------
# Every package named is one that the system's archives offer (or that is
# installed from them): none comes from elsewhere.
for name in $names; do
  candidate=$(apt-cache policy "$name" 2>/dev/null | sed -n 's/^ *Candidate: *//p')
  [[ -n $candidate && $candidate != "(none)" ]] ||
    fail "Depends names $name, which no archive of this system offers (apt-get update first?)"
done
apt-get install --simulate --no-install-recommends "$deb" >apt.log 2>&1 ||
  fail "apt-get install --simulate $(basename "$deb") refuses it:" "$(tail -n 20 apt.log)"
grep -qE "^Inst navtrak-tools " apt.log || fail "apt would not install navtrak-tools:" "$(cat apt.log)"
brought=$(sed -nE 's/^Inst ([^ ]+) .*/\1/p' apt.log | grep -vx navtrak-tools || true)

echo "$(basename "$deb"): $(wc -c <"$deb") bytes; programs: ${programs[*]}"
echo "Depends: $depends"
echo "apt would install it with ${brought:+$(wc -w <<<"$brought") more package(s): }${brought:-nothing more}" | tr '\n' ' '
echo
