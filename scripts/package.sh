#!/usr/bin/env bash
# Builds the Debian packages faxclient and faxdbd into build-package/ (or $BUILD_DIR), configured
# for the /usr prefix. Install them with: sudo apt-get install ./build-package/*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-package}
# The programs and their libraries only: no tests, benchmarks or fuzz targets.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DFAX_WARNINGS_AS_ERRORS="${WARNINGS_AS_ERRORS:-ON}" \
    -DFAX_BUILD_TESTS=OFF -DFAX_BUILD_BENCHMARKS=OFF -DFAX_BUILD_FUZZ=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && cpack -G DEB)
ls "$build"/*.deb
