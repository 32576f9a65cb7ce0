#!/usr/bin/env bash
# Builds everything and runs every test. Each stage prints its name; the first
# failure stops the run with a non-zero exit. The last line is the verdict of
# the whole run, "N passed, N failed": the tests that ctest ran in every
# stage, each fuzzer run, the reproducibility check and each other build type
# built; a stage that fails without a count of its own counts as one failure.
#
# Every build treats warnings as errors (CMAKE_COMPILE_WARNING_AS_ERROR, as
# the presets do).
#
#   NAVTRAK_JOBS           compile jobs and tests run at once (default: the
#                          number of cores, nproc)
#   NAVTRAK_FUZZ_SECONDS   the fuzz stage's budget (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${NAVTRAK_JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "test.sh: NAVTRAK_JOBS is a number of jobs, 1 or more, not '$jobs'" >&2
  exit 2
fi
# The scripts this one runs (windows.sh, the reproducibility check, the
# fuzzers' build) take the same count; so do cmake --build and ctest when
# they are given none.
export NAVTRAK_JOBS=$jobs CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs

passed=0 failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Each stage's name and time, told again before the verdict.
stages=() stage_start=$SECONDS run_start=$SECONDS
stage() {
  end_stage
  stages+=("$*")
  stage_start=$SECONDS
  printf '\n==== %s ====\n' "$*"
}
times=()
end_stage() { ((${#stages[@]} == ${#times[@]})) || times+=($((SECONDS - stage_start))); }

# step KIND COMMAND...: runs COMMAND, shows its output, counts what it reports,
# and ends the run if it fails. KIND is how its results are counted:
#   ctest   every "P% tests passed, F tests failed out of T" line it prints
#   fuzz    every fuzzer run it reports, found nothing or found a fault
#   check   the command is one check: passed or failed
#   build   nothing, unless it fails
step() {
  local kind=$1 status=0 p=0 f=0 line total fails
  shift
  "$@" 2>&1 | tee "$log" || status=${PIPESTATUS[0]}
  case $kind in
  ctest)
    while read -r line; do
      fails=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
      total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
      p=$((p + total - fails)) f=$((f + fails))
    done < <(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" || true)
    # A stage that finds no test at all has tested nothing.
    if ((status == 0 && p + f == 0)); then
      echo "test.sh: no test ran in this stage" >&2
      status=1
    fi
    ;;
  fuzz)
    p=$(grep -cE '^fuzz/run\.sh: navtrak_fuzz_[a-z]+ ran .* nothing found$' "$log" || true)
    f=$(grep -cE '^fuzz/run\.sh: navtrak_fuzz_[a-z]+ FOUND A FAULT' "$log" || true)
    ;;
  check) ((status == 0)) && p=1 || f=1 ;;
  build) ;;
  esac
  ((status == 0 || f > 0)) || f=1
  passed=$((passed + p)) failed=$((failed + f))
  if ((status != 0)); then
    printf '\ntest.sh: stopped after a failure (exit %d)\n' "$status" >&2
    summary
    exit 1
  fi
}

summary() {
  local i
  end_stage
  printf '\nstage times:\n'
  for i in "${!times[@]}"; do
    printf '  %4d s  %s\n' "${times[$i]}" "${stages[$i]}"
  done
  printf '  %4d s  in all\n' $((SECONDS - run_start))
  printf '\n%d passed, %d failed\n' "$passed" "$failed"
}

stage "set-up"
step build bash scripts/setup.sh

stage "build (plain)"
step build cmake --log-level=WARNING -S . -B build -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
step build cmake --build build -j "$jobs"

# The artifact and Windows checks run in the release stage, on this build.
stage "tests (plain)"
step ctest ctest --test-dir build --output-on-failure -j "$jobs" -LE 'artifacts|windows'

stage "build (sanitized: clang, AddressSanitizer, UndefinedBehaviorSanitizer)"
step build cmake --preset sanitize --log-level=WARNING
step build cmake --build --preset sanitize -j "$jobs"

stage "tests (sanitized)"
step ctest ctest --preset sanitize -j "$jobs"

stage "fuzz (${NAVTRAK_FUZZ_SECONDS:-60} s)"
step fuzz bash fuzz/run.sh "${NAVTRAK_FUZZ_SECONDS:-60}"

stage "release: Windows build, release folder, artifact checks, Windows flights under Wine"
step ctest bash scripts/windows.sh build

stage "release: two more builds in other folders give the same plug-ins and zip"
step check bash tests/artifacts/check-reproducible.sh build-reproducible

# The plain build is the default type (RelWithDebInfo); the others build with
# the same warnings as errors, the Windows cross build included.
stage "build types: Debug, MinSizeRel, Release"
for type in Debug MinSizeRel Release; do
  dir=build-type-${type,,}
  echo "build type $type in $dir"
  step check bash -c "cmake -S . -B '$dir' -G Ninja -DCMAKE_BUILD_TYPE=$type -DNAVTRAK_WINDOWS=ON \
                        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null &&
                      cmake --build '$dir' -j $jobs"
done

summary
