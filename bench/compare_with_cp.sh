#!/usr/bin/env bash
# Times a command on a file against cp of the same file: the command may take at most twice
# cp's wall time, and at most twice the file's size in peak memory (MEMORY_LIMIT_PERCENT of it
# when set). Both run several times on a warm page cache; the medians are compared. Exits 1
# when a limit is broken.
#   bench/compare_with_cp.sh FILE COMMAND [ARGS...]   (the file is appended to the command)
# BEFORE_EACH and AFTER_EACH, when set, are shell commands run around every timed run of the
# command, outside the timing (a fresh copy to rewrite, an output to remove: cp's own copy is
# removed outside the timing too).
set -euo pipefail

file=$1
shift
[ -f "$file" ] || { echo "no file to measure" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "bench needs /usr/bin/time (package time)" >&2; exit 1; }

runs=${RUNS:-9}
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

: >"$work/cp" && : >"$work/cmd"
for _ in $(seq "$runs"); do
  measure cp "$file" "$work/copy" >>"$work/cp"
  rm -f "$work/copy"
  bash -c "${BEFORE_EACH:-:}"
  measure "$@" "$file" >>"$work/cmd"
  bash -c "${AFTER_EACH:-:}"
done

cp_us=$(cut -d' ' -f1 "$work/cp" | median)
cmd_us=$(cut -d' ' -f1 "$work/cmd" | median)
cmd_kib=$(cut -d' ' -f2 "$work/cmd" | median)
size_kib=$((size / 1024))

echo "file:        $file ($size_kib KiB)"
echo "load:        $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "cp:          $((cp_us / 1000)) ms (median of $runs: $(cut -d' ' -f1 "$work/cp" | awk '{ printf "%d ", $1 / 1000 }'))"
echo "command:     $((cmd_us / 1000)) ms, peak $cmd_kib KiB (median of $runs: $(cut -d' ' -f1 "$work/cmd" | awk '{ printf "%d ", $1 / 1000 }'))"
awk -v t="$cmd_us" -v c="$cp_us" -v m="$cmd_kib" -v s="$size_kib" \
  'BEGIN { printf "ratios:      time %.2fx cp, memory %.2fx file size\n", t / c, m / s }'

status=0
if [ "$cmd_us" -gt $((2 * cp_us)) ]; then
  echo "FAIL: it takes more than twice the time of cp" >&2
  status=1
fi
memory_limit=${MEMORY_LIMIT_PERCENT:-200}
if [ "$cmd_kib" -gt $((memory_limit * size_kib / 100)) ]; then
  echo "FAIL: its peak memory is more than $memory_limit% of the file size" >&2
  status=1
fi
exit $status
