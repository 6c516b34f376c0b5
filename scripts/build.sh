#!/usr/bin/env bash
# Configures and builds the whole project into build/ (or $BUILD_DIR). Warnings are errors here, as
# in CI; WARNINGS_AS_ERRORS=OFF builds with a compiler that warns where ours does not. Arguments go
# on to CMake's configure step, e.g. scripts/build.sh -DFAX_BUILD_BENCHMARKS=OFF.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DFAX_WARNINGS_AS_ERRORS="${WARNINGS_AS_ERRORS:-ON}" "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
