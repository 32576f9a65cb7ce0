#!/usr/bin/env bash
# Runs the fuzzers for a bounded time and says how many inputs they ran.
#
#   fuzz/run.sh [SECONDS] [session|flight|judge|draw|all] [-- LIBFUZZER_OPTIONS...]
#
# SECONDS (default 60) is the whole budget; with "all" (the default) the
# session fuzzer gets two fifths of it, the flight fuzzer (the flight scripts
# of navtrak-fly) and the judge fuzzer (the reader of the document and
# navtrak-judge's inputs) a fifth each, and the drawing fuzzer (navtrak-view's
# preview and the correction sheet, within -rss_limit_mb=2048) the rest.
# The fuzzers are built with the fuzz preset into build-fuzz/ (clang,
# AddressSanitizer, UndefinedBehaviorSanitizer). Each starts from the seed
# corpus in fuzz/corpus/ (the drawing fuzzer from the hostile documents that
# navtrak-hostile writes into build-fuzz/seeds/) and keeps what it learns in
# build-fuzz/corpus/, so a later run goes on from there; the seed corpus
# itself is never changed. An
# input that breaks something is written to build-fuzz/artifacts/ and the
# script fails; replay it with
#   build-fuzz/bin/navtrak_fuzz_session build-fuzz/artifacts/crash-...
# (NAVTRAK_FUZZ_TRACE=1 in the environment prints every step). For long runs,
# -fork=N after "--" runs N fuzzing processes, each restarted now and then.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=60
which=all
if [[ $# -gt 0 && $1 != -- ]]; then seconds=$1; shift; fi
if [[ $# -gt 0 && $1 != -- ]]; then which=$1; shift; fi
if [[ $# -gt 0 && $1 == -- ]]; then shift; fi
extra=("$@")
if ! [[ $seconds =~ ^[0-9]+$ ]] || (( seconds < 1 )); then
  echo "fuzz/run.sh: SECONDS must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi
budget_session=0 budget_flight=0 budget_judge=0 budget_draw=0
case $which in
  session) budget_session=$seconds ;;
  flight) budget_flight=$seconds ;;
  judge) budget_judge=$seconds ;;
  draw) budget_draw=$seconds ;;
  all)
    # Each fuzzer runs at least a second, so a tiny budget may be overrun.
    budget_session=$(( seconds * 2 / 5 )); (( budget_session > 0 )) || budget_session=1
    budget_flight=$(( seconds / 5 )); (( budget_flight > 0 )) || budget_flight=1
    budget_judge=$(( seconds / 5 )); (( budget_judge > 0 )) || budget_judge=1
    budget_draw=$(( seconds - budget_session - budget_flight - budget_judge ))
    (( budget_draw > 0 )) || budget_draw=1 ;;
  *) echo "fuzz/run.sh: the fuzzer is session, flight, judge, draw or all, not '$which'" >&2; exit 2 ;;
esac

bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# The session fuzzer makes its working folder in TMPDIR: keep them all here,
# so that processes that -fork ends leave nothing behind in /tmp.
export TMPDIR=$root/build-fuzz/tmp
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1:print_stacktrace=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/faults/lsan-suppressions.txt:print_suppressions=0}

# The drawing fuzzer's seeds: the hostile documents at a hundredth of the
# size that once hurt, and the longest landing the reader takes.
seeds=$root/build-fuzz/seeds
rm -rf "$seeds"
build-fuzz/bin/navtrak-hostile "$seeds/draw" 0.01
build-fuzz/bin/navtrak-hostile "$seeds/draw-landing" 0.1 landing

status=0
run() { # name seconds [options...]; seed folders in $seed_dirs (default fuzz/corpus/NAME)
  local name=$1 budget=$2; shift 2
  # Absolute paths: the session fuzzer works in a temporary folder of its own.
  local corpus=$root/build-fuzz/corpus/$name artifacts=$root/build-fuzz/artifacts
  local log=build-fuzz/fuzz-$name.log
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz/run.sh: navtrak_fuzz_$name for $budget s (log in $log)"
  set +e
  "$root"/build-fuzz/bin/navtrak_fuzz_"$name" -max_total_time="$budget" -timeout=30 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$@" ${extra[@]+"${extra[@]}"} \
    "$corpus" ${seed_dirs:-"$root/fuzz/corpus/$name"} >"$log" 2>&1
  local code=$?
  set -e
  local runs rate
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  if [[ -z $runs ]]; then # -fork=N prints running totals instead of final stats
    runs=$(grep -o '^#[0-9]*:' "$log" | tr -d '#:' | tail -1 || true)
  fi
  [[ -n $runs ]] && rate=$(( runs / budget )) || rate=
  if (( code != 0 )); then
    echo "fuzz/run.sh: navtrak_fuzz_$name FOUND A FAULT (exit $code); the end of its log:" >&2
    tail -n 60 "$log" >&2
    ls -1 "$artifacts"/"$name"-* 2>/dev/null | sed 's/^/  input: /' >&2 || true
    status=1
  else
    echo "fuzz/run.sh: navtrak_fuzz_$name ran ${runs:-?} inputs in $budget s (${rate:-?} a second), nothing found"
  fi
}

(( budget_session > 0 )) && run session "$budget_session" -max_len=4096
(( budget_flight > 0 )) && run flight "$budget_flight" -dict="$root/fuzz/flight.dict" -max_len=8192
(( budget_judge > 0 )) && run judge "$budget_judge" -max_len=65536
(( budget_draw > 0 )) && seed_dirs="$seeds/draw $seeds/draw-landing" \
  run draw "$budget_draw" -max_len=1048576 -rss_limit_mb=2048 -timeout=60
rm -rf "$TMPDIR"
exit $status
