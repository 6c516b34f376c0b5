#!/usr/bin/env bash
# Fuzzes the frame decoder, the statement lexer and the gate with libFuzzer under ASan and UBSan
# (clang from Debian), starting from the seed corpus of the client's statement shapes.
# Usage: scripts/fuzz.sh [RUNS]   (inputs per target, default 10000000; 0 runs until stopped)
# Builds into build-fuzz/ (or $BUILD_DIR); crashes are written there as crash-* files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-fuzz}
runs=${1:-10000000}
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFAX_WARNINGS_AS_ERRORS=OFF \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DFAXDB_LIBFUZZER=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
cmake --build "$build" -j "$(nproc)" --target frame_fuzz lexer_fuzz gate_fuzz make_frame_corpus
work=$build/fuzz/work
mkdir -p "$work/statements" "$work/frames"
cp "$root"/fuzz/corpus/statements/* "$work/statements/"
"$build/bin/make_frame_corpus" "$root/fuzz/corpus/statements" "$work/frames" >/dev/null
cd "$build"
for target in frame lexer gate; do
    corpus=$work/statements
    [ "$target" = frame ] && corpus=$work/frames
    echo "== ${target}_fuzz, $runs inputs"
    "$build/bin/${target}_fuzz" -runs="$runs" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        "$corpus" 2>&1 | grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)" || true
done
