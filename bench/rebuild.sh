#!/usr/bin/env bash
# Parsing and rebuilding the largest shared library of the machine, against cp of the same file
# (limits: twice cp's wall time, 2.5 times the file's size in peak memory): with every table
# switch off and with the tool's own configuration, each saved once to a new file and once over
# a copy of the file in place, as the tool saves.
#   bench/rebuild.sh [FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh bench

bench_binary=$(bash bench/release_build.sh morv_bench_rebuild_file)
file=${1:-$(bash bench/largest_library.sh)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$file" "$work/copy"
export MEMORY_LIMIT_PERCENT=250
status=0
for config in "" --tool-config; do
  name=${config:-"every table switch off"}
  echo "== $name, saved to a new file"
  AFTER_EACH="rm -f $work/new" bash bench/compare_with_cp.sh "$file" \
    "$bench_binary" $config --output "$work/new" || status=1
  echo "== $name, saved in place"
  bash bench/compare_with_cp.sh "$work/copy" "$bench_binary" $config --in-place || status=1
done
exit $status
