#!/usr/bin/env bash
# Source checks that the Windows build relies on.
#
#   check-sources.sh ascii  DIR          every byte outside comments is ASCII:
#                                        non-ASCII texts are written as escapes,
#                                        so that every compiler, whatever its
#                                        source character set, reads the same
#                                        bytes
#   check-sources.sh def    DEF HEADER   DEF lists exactly the 17 functions that
#                                        HEADER declares XPLM_IMPORT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

mode=${1:?mode}
case $mode in
ascii)
  dir=${2:?DIR}
  [[ -d $dir ]] || fail "$dir: no such folder"
  # A non-ASCII byte is allowed only after // on its line, or on a line of a
  # block comment (one that starts with * or holds /* before the byte).
  bad=$(find "$dir" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z |
        xargs -0 env LC_ALL=C awk '
          /[\200-\377]/ {
            i = match($0, /[\200-\377]/); before = substr($0, 1, i - 1)
            if (index(before, "//") || before ~ /^[ \t]*\*/ || index(before, "/*")) next
            printf "%s:%d: non-ASCII byte outside a comment; write it as an escape (\\xNN)\n", FILENAME, FNR
          }')
  [[ -z $bad ]] || fail "source texts that a compiler may read differently:" "$bad"
  echo "$dir: every non-ASCII byte is inside a comment"
  ;;
def)
  def=${2:?DEF} header=${3:?HEADER}
  [[ -f $def && -f $header ]] || fail "$def or $header: no such file"
  declared=$(grep -oE '^XPLM_IMPORT[^(]*[[:space:]*](XPLM[A-Za-z]+)[[:space:]]*\(' "$header" |
             sed -E 's/.*(XPLM[A-Za-z]+)[[:space:]]*\($/\1/' | sort)
  (( $(wc -l <<<"$declared") == 17 )) ||
    fail "$header declares $(wc -l <<<"$declared") XPLM_IMPORT functions, not 17:" $declared
  same_set "$def: the functions it lists" "$declared" "$(xplm_names "$def")"
  grep -qiE '^LIBRARY[[:space:]]+"?XPLM_64\.dll"?[[:space:]]*$' "$def" ||
    fail "$def: no line \"LIBRARY XPLM_64.dll\": the import library would name another DLL"
  echo "$def lists exactly the 17 functions of $(basename "$header")"
  ;;
*)
  fail "check-sources.sh: unknown mode $mode"
  ;;
esac
