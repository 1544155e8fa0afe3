#!/usr/bin/env bash
# Prints the path of the tool to benchmark: $1 when given, else the release build, brought up
# to date first (a stale release binary would measure old code).
#   bench/release_tool.sh [TOOL]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${1:-}" ]; then
  echo "$1"
  exit 0
fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target morv-trellium -j6 >/dev/null
echo build/release/morv-trellium
