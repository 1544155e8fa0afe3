#!/usr/bin/env bash
# Brings a target of the release build up to date (a stale binary would measure old code) and
# prints its path.
#   bench/release_build.sh TARGET
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORV_BENCH=ON >/dev/null
cmake --build build/release --target "$1" -j6 >/dev/null
echo "build/release/$1"
