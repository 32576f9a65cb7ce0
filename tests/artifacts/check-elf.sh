#!/usr/bin/env bash
# Checks of the Linux Navtrak.xpl as the simulator's loader sees it.
#
#   check-elf.sh exports   XPL          exactly the five entry points
#   check-elf.sh undefined XPL DEF      only the 17 simulator functions (listed
#                                       in DEF) and C library symbols
#   check-elf.sh needed    XPL          needs the C library and libm, nothing else
#   check-elf.sh glibc     XPL MAX      prints the newest GLIBC_ version needed,
#                                       fails above MAX
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

mode=${1:?mode}
xpl=${2:?XPL}
[[ -f $xpl ]] || fail "$xpl: no such file (was the navtrak-package target built?)"
need_tool nm readelf

case $mode in
exports)
  actual=$(nm -D --defined-only "$xpl" | awk '{print $NF}' | sort)
  same_set "$xpl: dynamic symbols it defines (nm -D --defined-only)" \
    "$(entry_points)" "$actual"
  echo "$xpl exports exactly: $(echo $actual)"
  ;;
undefined)
  def=${3:?DEF}
  xplm=$(xplm_names "$def")
  simulator=() clib=() other=()
  while read -r type name; do
    if grep -qxF "$name" <<<"$xplm"; then
      simulator+=("$name")
    elif [[ $name == *@GLIBC_* ]]; then
      clib+=("$name")
    elif [[ $type == w && $name =~ ^(__gmon_start__|_ITM_registerTMCloneTable|_ITM_deregisterTMCloneTable)$ ]]; then
      : # weak references of the C start files, allowed to stay unresolved
    else
      other+=("$type $name")
    fi
  done < <(nm -D --undefined-only "$xpl" | awk '{print $(NF-1), $NF}')
  if (( ${#other[@]} )); then
    fail "$xpl: undefined symbols that are neither one of the 17 simulator functions nor the C library's (a runtime linked dynamically, or a symbol left unresolved):" \
         "${other[@]}"
  fi
  same_set "$xpl: undefined simulator symbols" "$xplm" "$(printf '%s\n' "${simulator[@]}" | sort)"
  echo "$xpl: undefined are the 17 simulator functions and ${#clib[@]} C library symbols"
  ;;
needed)
  needed=$(readelf -d "$xpl" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p' | sort)
  bad=$(grep -vxE 'libc\.so\.6|libm\.so\.6' <<<"$needed" || true)
  if [[ -n $bad ]]; then
    hint=""
    grep -qE '^lib(stdc\+\+|gcc_s)' <<<"$bad" && hint=" (the C++ runtime must be linked statically)"
    fail "$xpl: needs libraries the simulator's machine may not have$hint:" $bad
  fi
  if readelf -d "$xpl" | grep -qE '\((RPATH|RUNPATH)\)'; then
    fail "$xpl: carries an RPATH/RUNPATH:" "$(readelf -d "$xpl" | grep -E '\((RPATH|RUNPATH)\)')"
  fi
  echo "$xpl needs: $(echo $needed)"
  ;;
glibc)
  max=${3:?MAX}
  versions=$(readelf -W --version-info "$xpl" | grep -oE 'Name: GLIBC_[0-9.]+' \
             | sed 's/Name: GLIBC_//' | sort -uV)
  [[ -n $versions ]] || fail "$xpl: no GLIBC_ version needed at all; is it a glibc shared object?"
  newest=$(tail -n1 <<<"$versions")
  users=$(nm -D --undefined-only "$xpl" | awk -v v="@GLIBC_$newest" 'index($NF, v) {print $NF}')
  echo "$xpl: newest glibc symbol version needed: GLIBC_$newest (limit GLIBC_$max), for:" $users
  if [[ $(printf '%s\n%s\n' "$newest" "$max" | sort -V | tail -n1) != "$max" ]]; then
    fail "$xpl needs GLIBC_$newest, newer than GLIBC_$max: the simulator's older distributions cannot load it. Symbols that need it:" \
         $users
  fi
  ;;
*)
  fail "check-elf.sh: unknown mode $mode"
  ;;
esac
