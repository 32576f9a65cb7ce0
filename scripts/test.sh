#!/usr/bin/env bash
# Builds everything and runs every test. Each stage prints its name; the first
# failure stops the run with a non-zero exit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

stage() { printf '\n==== %s ====\n' "$*"; }

stage "set-up"
bash scripts/setup.sh

stage "build (plain)"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs"

stage "tests (plain)"
ctest --test-dir build --output-on-failure -j "$jobs"

stage "build (sanitized: clang, AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"

stage "tests (sanitized)"
ctest --preset sanitize -j "$jobs"

stage "fuzz (${NAVTRAK_FUZZ_SECONDS:-60} s)"
bash fuzz/run.sh "${NAVTRAK_FUZZ_SECONDS:-60}"

stage "release: Windows build, release folder, artifact checks, Windows flights under Wine"
bash scripts/windows.sh build
