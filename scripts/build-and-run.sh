#!/usr/bin/env bash
# Installs what is missing, builds the release binary and runs it on a real file: it prints
# the libraries /bin/ls needs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target morv-trellium -j"$(nproc)"
./build/release/morv-trellium --print-needed /bin/ls
