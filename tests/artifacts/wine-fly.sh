#!/usr/bin/env bash
# The Windows build of navtrak-fly, run under Wine, against the Linux build.
#
#   wine-fly.sh prefix
#       makes the Wine prefix $WINEPREFIX once (wineboot --init), then starts
#       the one Wine server that every Wine test of the run talks to
#   wine-fly.sh stop
#       stops that server, once the Wine tests are done
#   wine-fly.sh fly LINUX_FLY LINUX_XPL WINDOWS_FLY WINDOWS_XPL FLIGHT BACKEND WORK [GOLDEN]
#       flies FLIGHT with both; every file the plug-in wrote and the dump of
#       the frames fed must be byte-identical (and the document equal GOLDEN,
#       if given, in which @ICON_HOST@ stands for the document's icon host)
#   wine-fly.sh golden DIR
#       every golden document DIR/NAME.kml has its flight, DIR/NAME.csv or
#       DIR/NAME.flight, and there is at least one such pair
#   wine-fly.sh refused LINUX_FLY LINUX_XPL WINDOWS_FLY WINDOWS_XPL WORK
#       bad inputs: both refuse them with the same status and message and
#       leave no output; the Windows build refuses --screens
#
# Wine runs as whoever runs the tests (root on CI), with no display: nothing
# here opens a window. WINEPREFIX is set by the test (a folder of the build
# tree).
#
# The tests run side by side, each starting Wine programs. Debian's
# wineserver command starts its server with -p0: it exits the moment its
# last program does, and a program started in that moment finds a server
# that is going away and fails. So the set-up starts one server that stays
# (-p) for the whole run, and the clean-up stops it; should the clean-up
# never run (an interrupted run), it leaves by itself some minutes after its
# last program.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

mode=${1:?mode}
shift

# The golden pairs are a check of the source tree: no Wine needed.
if [[ $mode == golden ]]; then
  dir=${1:?DIR}
  [[ -d $dir ]] || fail "$dir: no such folder"
  pairs=() alone=()
  for kml in "$dir"/*.kml; do
    [[ -e $kml ]] || continue
    stem=${kml%.kml}
    if [[ -f $stem.csv || -f $stem.flight ]]; then
      pairs+=("$(basename "$kml")")
    else
      alone+=("$kml")
    fi
  done
  (( ${#alone[@]} == 0 )) ||
    fail "golden documents without the flight that produces them (NAME.csv or NAME.flight beside NAME.kml):" \
         "${alone[@]}"
  (( ${#pairs[@]} > 0 )) ||
    fail "$dir: no golden document with its flight: nothing holds the Windows build to a golden document"
  echo "$dir: ${#pairs[@]} golden document(s), each with its flight: ${pairs[*]}"
  exit 0
fi

: "${WINEPREFIX:?WINEPREFIX is not set}"
export WINEPREFIX
export WINEDEBUG=-all
# No Mono, no Gecko (Wine would offer to download them), no menu entries.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
need_tool wine wineserver
# How long the shared server outlives its last program, in seconds, if the
# clean-up does not stop it first.
server_linger_s=300


# run_fly OUTPUT_NAME STATUS_VAR PROGRAM... : runs in the current folder,
# stdout and stderr into OUTPUT_NAME.stdout / .stderr.
run() {
  local name=$1
  shift
  local status=0
  "$@" >"$name.stdout" 2>"$name.stderr" || status=$?
  echo "$status" >"$name.status"
}

# Console text of a Windows program ends its lines in CR LF (text mode);
# documents must not, and are compared as they are.
console() { tr -d '\r' <"$1"; }

show_diff() {
  local a=$1 b=$2
  if grep -q $'\r' "$b" && ! grep -q $'\r' "$a"; then
    echo "$b has CR characters: a file opened in text mode?"
  fi
  cmp "$a" "$b" 2>&1 || true
  diff "$a" "$b" 2>&1 | head -n 20 || true
}

case $mode in
prefix)
  start=$(date +%s%N)
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    mkdir -p "$WINEPREFIX"
    wine wineboot --init >"$WINEPREFIX.log" 2>&1 ||
      fail "wineboot --init failed for $WINEPREFIX:" "$(tail -n 20 "$WINEPREFIX.log")"
  fi
  # A server left by an interrupted run goes first. The new one gets no
  # terminal: the test's output would stay open as long as it runs.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  wineserver -p"$server_linger_s" </dev/null >>"$WINEPREFIX.log" 2>&1 ||
    fail "cannot start the Wine server for $WINEPREFIX:" "$(tail -n 20 "$WINEPREFIX.log")"
  # A trivial Windows program proves the prefix and the server work.
  wine cmd /c exit 0 >>"$WINEPREFIX.log" 2>&1 ||
    fail "Wine cannot run a program in $WINEPREFIX:" "$(tail -n 20 "$WINEPREFIX.log")"
  ms=$((($(date +%s%N) - start) / 1000000))
  printf 'Wine prefix %s ready in %d.%03d s, its server running (%s)\n' "$WINEPREFIX" \
    $((ms / 1000)) $((ms % 1000)) "$(wine --version)"
  ;;
stop)
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  echo "Wine server of $WINEPREFIX stopped"
  ;;
fly)
  lin_fly=${1:?} lin_xpl=${2:?} win_fly=${3:?} win_xpl=${4:?} flight=${5:?} backend=${6:?} work=${7:?}
  golden=${8:-}
  for f in "$lin_fly" "$lin_xpl" "$win_fly" "$win_xpl" "$flight"; do
    [[ -f $f ]] || fail "$f: no such file (build everything first)"
  done
  rm -rf "$work"
  mkdir -p "$work"
  cd "$work"
  run linux "$lin_fly" --backend "$backend" --plugin "$lin_xpl" --out linux \
    --dump-frames linux-frames.csv "$flight"
  run windows wine "$win_fly" --backend "$backend" --plugin "$win_xpl" --out windows \
    --dump-frames windows-frames.csv "$flight"
  [[ $(cat linux.status) == 0 ]] ||
    fail "Linux navtrak-fly failed on $flight (status $(cat linux.status)):" "$(cat linux.stderr)"
  [[ $(cat windows.status) == 0 ]] ||
    fail "navtrak-fly.exe under Wine failed on $flight (status $(cat windows.status)):" \
         "$(console windows.stderr)" "$(console windows.stdout)"
  lin_files=$(cd linux && find . -type f | sed 's|^\./||' | sort)
  win_files=$(cd windows && find . -type f | sed 's|^\./||' | sort)
  same_set "files the plug-in left on Windows (left) and Linux (right) for $flight" \
    "$lin_files" "$win_files"
  grep -qx 'RallyeAerien.kml' <<<"$lin_files" || fail "$flight: no RallyeAerien.kml on Linux"
  while read -r file; do
    if ! cmp -s "linux/$file" "windows/$file"; then
      fail "$flight ($backend): the Windows build's $file differs from the Linux build's:" \
           "$(show_diff "linux/$file" "windows/$file")"
    fi
  done <<<"$lin_files"
  cmp -s linux-frames.csv windows-frames.csv ||
    fail "$flight ($backend): the frames fed on Windows differ from those on Linux:" \
         "$(show_diff linux-frames.csv windows-frames.csv)"
  if [[ -n $golden ]]; then
    [[ -f $golden ]] || fail "$golden: no such file"
    # Line 14 is the first icon reference: the icon host, then the icon's path.
    host=$(sed -n '14s|/mapfiles/kml/paddle/pink-blank\.png</href>$||p' windows/RallyeAerien.kml)
    [[ $host =~ ^[a-z][a-z0-9+.-]*://[^/[:space:]]+$ ]] ||
      fail "$flight: line 14 of the Windows build's document does not begin with an icon host:" \
           "$(sed -n 14p windows/RallyeAerien.kml)"
    sed "s|@ICON_HOST@|$host|g" "$golden" >expected.kml
    cmp -s expected.kml windows/RallyeAerien.kml ||
      fail "$flight ($backend): the Windows build's document differs from $golden (icon host $host):" \
           "$(show_diff expected.kml windows/RallyeAerien.kml)"
    against=", and equal to $(basename "$golden")"
  fi
  echo "$flight ($backend): $(echo $lin_files | wc -w) file(s), $(wc -c <linux/RallyeAerien.kml) bytes, $(($(wc -l <linux-frames.csv))) frame-table lines: byte-identical on Windows${against:-}"
  ;;
refused)
  lin_fly=${1:?} lin_xpl=${2:?} win_fly=${3:?} win_xpl=${4:?} work=${5:?}
  rm -rf "$work"
  mkdir -p "$work"
  cd "$work"
  printf 'timer_s,no_such_column\n1,2\n' >unknown-column.csv
  printf 'timer_s,timer_running\n0,0\n1.2.3,1\n' >bad-float.csv
  printf 'timer_s,events\n0,menu:start\n1,down:xy\n' >bad-event.csv
  printf 'airfield field lat 48.7519 lon 2.1061 elev 538ft\nmenu start\nfly sideways\n' >bad-statement.flight
  printf 'timer_s\n0\n' >ok.csv
  # name | arguments after the plug-in option
  cases=(
    "unknown-column|unknown-column.csv"
    "bad-float|bad-float.csv"
    "bad-event|bad-event.csv"
    "bad-statement|bad-statement.flight"
    "missing-file|no-such-flight.csv"
    "unknown-option|--no-such-option ok.csv"
    "bad-backend|--backend vulkan ok.csv"
    "two-flights|ok.csv ok.csv"
  )
  for entry in "${cases[@]}"; do
    name=${entry%%|*}
    read -r -a args <<<"${entry#*|}"
    run "$name.linux" "$lin_fly" --plugin "$lin_xpl" --out "$name-linux" \
      --dump-frames "$name-linux.csv" "${args[@]}"
    run "$name.windows" wine "$win_fly" --plugin "$win_xpl" --out "$name-windows" \
      --dump-frames "$name-windows.csv" "${args[@]}"
    lin_status=$(cat "$name.linux.status") win_status=$(cat "$name.windows.status")
    [[ $lin_status != 0 ]] || fail "$name: Linux navtrak-fly accepted ${args[*]}"
    [[ $lin_status == "$win_status" ]] ||
      fail "$name: status $win_status on Windows, $lin_status on Linux:" "$(console "$name.windows.stderr")"
    # The messages name the output folders, which differ by design.
    lin_err=$(sed "s/$name-linux/OUT/g" "$name.linux.stderr")
    win_err=$(console "$name.windows.stderr" | sed "s/$name-windows/OUT/g")
    [[ $lin_err == "$win_err" ]] ||
      fail "$name: the Windows message differs from the Linux one:" "Linux:   $lin_err" "Windows: $win_err"
    for side in linux windows; do
      [[ ! -e $name-$side/RallyeAerien.kml && ! -e $name-$side.csv ]] ||
        fail "$name: the $side build left output behind after refusing ${args[*]}"
    done
    echo "$name: both refuse with status $lin_status: $(head -n1 <<<"$lin_err")"
  done
  # Pictures need cairo, which the Windows build has not: it refuses
  # --screens before anything is flown.
  run screens.windows wine "$win_fly" --plugin "$win_xpl" --out screens-windows --screens pictures ok.csv
  [[ $(cat screens.windows.status) == 2 ]] && console screens.windows.stderr | grep -q -- '--screens needs cairo' ||
    fail "screens: navtrak-fly.exe did not refuse --screens with status 2:" "$(console screens.windows.stderr)"
  [[ ! -e screens-windows/RallyeAerien.kml && ! -e pictures ]] ||
    fail "screens: navtrak-fly.exe left output behind after refusing --screens"
  echo "screens: the Windows build refuses --screens: $(console screens.windows.stderr | head -n1)"
  ;;
*)
  fail "wine-fly.sh: unknown mode $mode"
  ;;
esac
