#!/usr/bin/env bash
# Builds navtrak-bench in Release in build-bench/ and runs it once: Google
# Benchmark's table, then the summary that docs/performance.md records.
# Extra arguments go to navtrak-bench, e.g.
#   bench/run.sh --benchmark_filter='tick/|limit/'
#   bench/run.sh --single-threaded
#
# Release here is -O2, the optimisation of the build that ships the plug-in
# (the default RelWithDebInfo): the figures are those of the real .xpl.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
cmake --build build-bench --target navtrak-bench
exec build-bench/bin/navtrak-bench --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "$@"
