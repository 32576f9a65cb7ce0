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
#   check-sources.sh run-bits ROOT       every script a person types is
#                                        committed executable (mode 100755)
#   check-sources.sh run-bits-refuses    run-bits fails on a repository with
#                                        a script committed as 100644
#
# Scripts a person types: .ci/run and every *.sh that starts with a "#!" line.
# A *.sh without one is sourced only, never run (tests/artifacts/common.sh);
# its mode does not matter.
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
run-bits)
  root=${2:?ROOT}
  need_tool git
  index=$(git -C "$root" ls-files -s) || fail "$root: not a git checkout, so the committed modes cannot be read"
  typed=() sourced=() bad=()
  while read -r mode_bits _ _ path; do
    [[ $path == .ci/run || $path == *.sh ]] || continue
    if [[ $path == *.sh ]] && ! git -C "$root" show ":$path" | head -c 2 | grep -q '^#!'; then
      sourced+=("$path")
      continue
    fi
    typed+=("$path")
    [[ $mode_bits == 100755 ]] || bad+=("$path (mode $mode_bits)")
  done <<<"$index"
  (( ${#typed[@]} > 0 )) || fail "$root: git lists no script at all"
  (( ${#bad[@]} == 0 )) ||
    fail "scripts committed without their run bit (git update-index --chmod=+x FILE):" "${bad[@]}"
  echo "$root: ${#typed[@]} scripts committed executable; sourced only: ${sourced[*]:-none}"
  ;;
run-bits-refuses)
  need_tool git
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  git init -q "$work"
  mkdir -p "$work/.ci" "$work/lib"
  printf '#!/usr/bin/env bash\necho run\n' >"$work/typed.sh"
  printf '#!/usr/bin/env bash\necho ci\n' >"$work/.ci/run"
  printf '# sourced\nf() { :; }\n' >"$work/lib/sourced.sh"
  printf '#!/usr/bin/env bash\necho ok\n' >"$work/ok.sh"
  chmod 644 "$work/typed.sh" "$work/.ci/run" "$work/lib/sourced.sh"
  chmod 755 "$work/ok.sh"
  git -C "$work" add -A
  out=$(bash "$0" run-bits "$work" 2>&1) && fail "run-bits passed a repository with 100644 scripts:" "$out"
  for path in typed.sh .ci/run; do
    grep -qF "$path (mode 100644)" <<<"$out" || fail "run-bits did not name $path:" "$out"
  done
  if grep -qE 'sourced\.sh|ok\.sh' <<<"$out"; then fail "run-bits named a script it should accept:" "$out"; fi
  echo "run-bits refuses typed.sh and .ci/run committed as 100644, and accepts a sourced-only 100644 file"
  ;;
*)
  fail "check-sources.sh: unknown mode $mode"
  ;;
esac
