#!/usr/bin/env bash
# The whole test suite (data server, client, widgets, the programs as child processes) built with
# AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer (GCC) into build-asan/ (or
# $BUILD_DIR), and run through ctest like scripts/test.sh, offscreen. Any report fails its test:
# UB aborts, a leak makes the process exit non-zero. Leaks of the system's libraries that are no
# fault of ours are suppressed by name in scripts/sanitize-leaks.supp, one reason per entry.
#
# The build takes about 20 minutes with JOBS=5 on a shared 15-core machine, the tests under 2: too
# long for .ci/run, so a CI job of its own runs it (bash scripts/sanitize.sh). JOBS: compiles and
# tests at once (default: the cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-asan}
jobs=${JOBS:-$(nproc)}
"$root/scripts/install-deps.sh"
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFAX_WARNINGS_AS_ERRORS=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$root/scripts/sanitize-leaks.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
timeout --kill-after=30 2400 ctest --output-on-failure --timeout 900 -j "$jobs"
