#!/usr/bin/env bash
# Parsing the largest shared library of the machine with the tool's parser configuration,
# against cp of the same file (limits: twice cp's wall time, twice the file's size in peak memory).
#   bench/parse.sh [FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh bench

bench_binary=$(bash bench/release_build.sh morv_bench_parse_file)
file=${1:-$(bash bench/largest_library.sh)}
exec bash bench/compare_with_cp.sh "$file" "$bench_binary"
