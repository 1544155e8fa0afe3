#!/usr/bin/env bash
# Parsing and rebuilding the largest shared library of the machine with every table switch off,
# against cp of the same file (limits: twice cp's wall time, 2.5 times the file's size in peak
# memory): once saved to a new file, once over a copy of it in place, as the tool saves.
#   bench/rebuild.sh [FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh bench

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORV_BENCH=ON >/dev/null
cmake --build build/release --target morv_bench_rebuild_file -j6 >/dev/null
file=${1:-$(bash bench/largest_library.sh)}
copy=$(mktemp)
trap 'rm -f "$copy"' EXIT
cp "$file" "$copy"
export MEMORY_LIMIT_PERCENT=250
status=0
echo "== saved to a new file"
bash bench/compare_with_cp.sh "$file" build/release/morv_bench_rebuild_file || status=1
echo "== saved in place"
bash bench/compare_with_cp.sh "$copy" build/release/morv_bench_rebuild_file --in-place || status=1
exit $status
