#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through ctest.
# Every test carries its own time-out and the whole run is bounded, so it cannot hang.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "$build"
timeout --kill-after=30 1200 ctest --output-on-failure --timeout 300 -j "$(nproc)"
