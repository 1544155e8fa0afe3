#!/usr/bin/env bash
# --print-needed on the largest shared library of the machine, against cp of the same file:
# the tool may take at most twice cp's wall time, and at most twice the file's size in peak
# memory. Both run several times on a warm page cache; the medians are compared.
#   bench/print_needed.sh [TOOL] [FILE]
# TOOL defaults to the release build (built here when missing), FILE to the largest *.so*.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=${1:-build/release/morv-trellium}
if [ ! -x "$tool" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release --target morv-trellium -j6 >/dev/null
fi
file=${2:-$(find /usr/lib /lib /usr/local/lib /opt -xdev -type f -name '*.so*' -printf '%s %p\n' 2>/dev/null |
  sort -n | tail -1 | cut -d' ' -f2-)}
[ -f "$file" ] || { echo "no library to measure" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "bench needs /usr/bin/time (package time)" >&2; exit 1; }

runs=7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=$(stat -c %s "$file")
cat "$file" >/dev/null

# One timed run: wall time in microseconds and peak resident set in KiB, on one line.
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(cat "$work/rss")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/cp" && : >"$work/tool"
for _ in $(seq "$runs"); do
  measure cp "$file" "$work/copy" >>"$work/cp"
  rm -f "$work/copy"
  measure "$tool" --print-needed "$file" >>"$work/tool"
done

cp_us=$(cut -d' ' -f1 "$work/cp" | median)
tool_us=$(cut -d' ' -f1 "$work/tool" | median)
tool_kib=$(cut -d' ' -f2 "$work/tool" | median)
size_kib=$((size / 1024))

echo "file:        $file ($size_kib KiB)"
echo "cp:          $((cp_us / 1000)) ms (median of $runs)"
echo "tool:        $((tool_us / 1000)) ms, peak $tool_kib KiB (median of $runs)"
awk -v t="$tool_us" -v c="$cp_us" -v m="$tool_kib" -v s="$size_kib" \
  'BEGIN { printf "ratios:      time %.2fx cp, memory %.2fx file size\n", t / c, m / s }'

status=0
if [ "$tool_us" -gt $((2 * cp_us)) ]; then
  echo "FAIL: the tool takes more than twice the time of cp" >&2
  status=1
fi
if [ "$tool_kib" -gt $((2 * size_kib)) ]; then
  echo "FAIL: the tool's peak memory is more than twice the file size" >&2
  status=1
fi
exit $status
