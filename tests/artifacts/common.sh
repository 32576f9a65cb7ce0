# Shared by the artifact checks: failure messages and the expected names.
# Sourced only, never run: it has no "#!" line, so the run-bit check
# (check-sources.sh run-bits) leaves its mode alone.

fail() {
  {
    printf 'FAIL: %s\n' "$1"
    shift
    for text in "$@"; do printf '%s\n' "$text" | sed 's/^/    /'; done
  } >&2
  exit 1
}

need_tool() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 ||
      fail "$tool not found: run scripts/setup.sh as root (it installs scripts/debian-packages.txt)"
  done
}

# The five entry points, sorted.
entry_points() {
  printf '%s\n' XPluginDisable XPluginEnable XPluginReceiveMessage XPluginStart XPluginStop
}

# The function names of a module-definition file's EXPORTS, sorted.
xplm_names() {
  awk 'toupper($1) == "EXPORTS" {on = 1; next}
       on && $1 !~ /^;/ && NF {print $1}' "$1" | sort
}

# same_set WHAT EXPECTED ACTUAL: fails, naming what is missing and what is
# extra, unless the two sorted lists are equal.
same_set() {
  local what=$1 expected=$2 actual=$3
  [[ "$expected" == "$actual" ]] && return 0
  local missing extra
  missing=$(comm -23 <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | tr '\n' ' ')
  extra=$(comm -13 <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | tr '\n' ' ')
  fail "$what differ from the expected list" "missing: ${missing:-none}" "extra: ${extra:-none}"
}
