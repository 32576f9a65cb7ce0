#!/usr/bin/env bash
# Builds everything and flies the sample rally through the plug-in on the
# stand-in simulator. The document lands in flight-out/RallyeAerien.kml.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
flight=${1:-flights/rally.flight}
./build/bin/navtrak-fly --out flight-out "$flight"
