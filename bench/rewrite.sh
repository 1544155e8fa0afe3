#!/usr/bin/env bash
# A 3000-character --set-rpath on the largest shared library of the machine through the tool
# (release build), against cp of the same file (limits: twice cp's wall time, 2.5 times the
# file's size in peak memory): the grown string table moves into a new segment, so the file
# grows a little. Once written to a new file with --output, once over a fresh copy in place.
#   bench/rewrite.sh [TOOL] [FILE]
# TOOL defaults to the release build (brought up to date here), FILE to the largest *.so*.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh bench

tool=${1:-$(bash bench/release_build.sh morv-trellium)}
file=${2:-$(bash bench/largest_library.sh)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rpath=$(seq -f '/opt/morv-bench/lib%04g' 1 200 | paste -sd: | cut -c1-3000)
[ ${#rpath} -eq 3000 ] || { echo "the search path is ${#rpath} characters, not 3000" >&2; exit 1; }
export MEMORY_LIMIT_PERCENT=250
status=0
echo "== --set-rpath of 3000 characters, written to a new file"
AFTER_EACH="rm -f $work/new" bash bench/compare_with_cp.sh "$file" \
  "$tool" --set-rpath "$rpath" --output "$work/new" || status=1
echo "== --set-rpath of 3000 characters, in place over a fresh copy"
cp "$file" "$work/copy"
# Each copy is a new file: cp over the old one truncates it, and ext4 then starts writing the
# new bytes back when cp closes it, which delays whatever process starts next by 20 to 30 ms
# (/bin/true as much as the tool), though none of it is the tool's work.
BEFORE_EACH="rm -f $work/copy && cp $file $work/copy" bash bench/compare_with_cp.sh "$work/copy" "$tool" --set-rpath "$rpath" || status=1
exit $status
