#!/usr/bin/env bash
# Checks that every C++ file of the project is formatted as .clang-format says; names each file
# that is not, and how to fix it. Exits 1 when any is not, 77 (skipped) without clang-format.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
command -v clang-format >/dev/null || { echo "check-format: clang-format is missing (scripts/install-deps.sh installs it)"; exit 77; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
# Checked in parallel, twenty files a run; the names of those that differ come back.
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" | xargs -0 -r -n 20 -P "$(nproc)" sh -c \
    'for f; do [ -f "$f" ] && ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1 && echo "$f"; done; true' sh |
    sort)
if [ ${#unformatted[@]} -gt 0 ]; then
    printf 'not formatted: %s\n' "${unformatted[@]}"
    echo "fix with: clang-format -i ${unformatted[*]}"
    exit 1
fi
echo "check-format: ${#files[@]} files formatted"
