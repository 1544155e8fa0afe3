#!/usr/bin/env bash
# --print-needed on the largest shared library of the machine, against cp of the same file
# (limits: twice cp's wall time, twice the file's size in peak memory).
#   bench/print_needed.sh [TOOL] [FILE]
# TOOL defaults to the release build (brought up to date here), FILE to the largest *.so*.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh bench

tool=${1:-$(bash bench/release_build.sh morv-trellium)}
file=${2:-$(bash bench/largest_library.sh)}
exec bash bench/compare_with_cp.sh "$file" "$tool" --print-needed
