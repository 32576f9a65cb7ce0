#!/usr/bin/env bash
# The release stage: builds everything, including the Windows cross build and
# the release folder BUILD/release/Navtrak/ with its zip (target
# navtrak-package), then runs the artifact checks of both Navtrak.xpl files
# and the Windows navtrak-fly under Wine against the Linux one (ctest labels
# "artifacts" and "windows"). Installs what is missing through setup.sh.
#
#   scripts/windows.sh [BUILD_DIR]      (default: build)
#
# NAVTRAK_JOBS: compile jobs and tests at once (default: every core). Warnings
# are errors, in both builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build}
jobs=${NAVTRAK_JOBS:-$(nproc)}
start=$SECONDS

bash scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -L 'artifacts|windows' --output-on-failure -j "$jobs"

release=$build/release
echo
echo "release folder: $release/Navtrak/"
(cd "$release" && find Navtrak -type f | sort | sed 's/^/  /')
echo "zip: $(ls "$release"/Navtrak-*.zip)"
ctest --test-dir "$build" -R '^artifacts\.lin_x64\.glibc$' -V | sed -n 's/^[0-9]*: //p' | grep 'newest glibc'
echo "release stage: $((SECONDS - start)) s"
