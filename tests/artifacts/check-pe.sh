#!/usr/bin/env bash
# Checks of the Windows Navtrak.xpl as the simulator's loader sees it, read
# with mingw-w64's objdump.
#
#   check-pe.sh format  XPL       a 64-bit PE DLL (PE32+, x86-64)
#   check-pe.sh exports XPL       exactly the five entry points
#   check-pe.sh imports XPL DEF   imports only from XPLM_64.dll, KERNEL32.dll and
#                                 msvcrt.dll; from XPLM_64.dll exactly the 17
#                                 functions listed in DEF
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

objdump=x86_64-w64-mingw32-objdump
mode=${1:?mode}
xpl=${2:?XPL}
[[ -f $xpl ]] || fail "$xpl: no such file (was the navtrak-package target built?)"
need_tool "$objdump"
headers=$("$objdump" -p "$xpl") || fail "$xpl: $objdump cannot read it as a PE file"

# The names of one DLL's imports, or of every imported DLL without an argument.
imported_dlls() {
  sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers"
}
imports_from() {
  awk -v dll="$1" '
    /^[[:space:]]*DLL Name: / { on = (tolower($3) == tolower(dll)); next }
    on && /^[[:space:]]*$/ { on = 0 }
    on && $1 ~ /^[0-9a-f]+$/ && NF >= 3 { print $3 }' <<<"$headers" | sort
}

case $mode in
format)
  grep -q 'file format pei-x86-64' <<<"$headers" ||
    fail "$xpl: not a 64-bit x86 PE file:" "$(grep 'file format' <<<"$headers")"
  grep -qE '^Magic[[:space:]]+020b' <<<"$headers" || fail "$xpl: not PE32+"
  sed -n '/^Characteristics/,/^$/p' <<<"$headers" | grep -qx '[[:space:]]*DLL' ||
    fail "$xpl: not a DLL (Characteristics lack the DLL flag)"
  echo "$xpl: PE32+ x86-64 DLL"
  ;;
exports)
  grep -q 'There is an export table' <<<"$headers" || fail "$xpl: no export table at all"
  actual=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
           sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort)
  same_set "$xpl: names in its export table" "$(entry_points)" "$actual"
  # An export without a name (by ordinal only) would not show among the names.
  # ("Number in: Export Address Table N" comes first, its address after.)
  count=$(sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*\([0-9a-f]*\)$/\1/p' <<<"$headers" |
          head -n1)
  (( 16#${count:-0} == 5 )) || fail "$xpl: its export address table has $((16#${count:-0})) entries, not 5"
  echo "$xpl exports exactly: $(echo $actual)"
  ;;
imports)
  def=${3:?DEF}
  dlls=$(imported_dlls)
  [[ -n $dlls ]] || fail "$xpl: no import table"
  bad=$(grep -vixE 'XPLM_64\.dll|KERNEL32\.dll|msvcrt\.dll' <<<"$dlls" || true)
  if [[ -n $bad ]]; then
    hint=""
    grep -qiE '^lib(stdc\+\+|gcc|winpthread)' <<<"$bad" &&
      hint=" (the C++ runtime, libgcc and winpthread must be linked statically: -static)"
    fail "$xpl imports from DLLs that are not the simulator's XPLM_64.dll, KERNEL32.dll or msvcrt.dll$hint:" $bad
  fi
  grep -qix 'XPLM_64\.dll' <<<"$dlls" || fail "$xpl: imports nothing from XPLM_64.dll"
  same_set "$xpl: functions imported from XPLM_64.dll" "$(xplm_names "$def")" \
    "$(imports_from XPLM_64.dll)"
  echo "$xpl imports from: $(echo $dlls); from XPLM_64.dll the 17 functions of $(basename "$def")"
  ;;
*)
  fail "check-pe.sh: unknown mode $mode"
  ;;
esac
