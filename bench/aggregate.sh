#!/usr/bin/env bash
# Measures the directory aggregation against `du -s --apparent-size` (and gdu when installed) on
# one synthetic tree of more than 200,000 files, warm, in the same run; prints each median and the
# ratio (ours / theirs). Usage: bench/aggregate.sh [runs]   (default 7)
set -euo pipefail
runs=${1:-7}
here=$(cd "$(dirname "$0")/.." && pwd)

source "$here/bench/bench_support.sh"
bench=$(build_bench_target sorrelbay_bench_aggregate)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/sorrelbay-bench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
tree="$tmp/tree"
mkdir -p "$tree"
echo "building the tree in $tree ..."
files=$("$bench" make-tree "$tree")
echo "files written: $files"


tools=(ours du)
have_gdu=0
if command -v gdu >/dev/null 2>&1; then tools+=(gdu); have_gdu=1; fi
run_tool() {
  case "$1" in
    ours) "$bench" measure "$tree" ;;
    du) du -s --apparent-size -B1 "$tree" ;;
    gdu) gdu -n -p -s -a --no-prefix "$tree" ;;
  esac
}

echo "ours (files bytes): $(run_tool ours)"
echo "du   (bytes incl. directories): $(run_tool du | cut -f1)"
# Warm the tree and the page cache for every tool once.
for t in "${tools[@]}"; do run_tool "$t" >/dev/null; done

declare -A samples
for ((i = 0; i < runs; ++i)); do
  for t in "${tools[@]}"; do
    samples[$t]+="$(time_ms run_tool "$t")"$'\n'
  done
done

declare -A med
for t in "${tools[@]}"; do
  med[$t]=$(printf '%s' "${samples[$t]}" | median)
  printf '%-5s median %9.2f ms over %d runs\n' "$t" "${med[$t]}" "$runs"
done
echo "ratio ours/du  = $(ratio "${med[ours]}" "${med[du]}")"
table_row "aggregation, $files files" "${med[ours]}" "du -s" "${med[du]}" "$(ratio "${med[ours]}" "${med[du]}")" ""
if ((have_gdu)); then
  echo "ratio ours/gdu = $(ratio "${med[ours]}" "${med[gdu]}")"
  table_row "aggregation, $files files" "${med[ours]}" "gdu" "${med[gdu]}" "$(ratio "${med[ours]}" "${med[gdu]}")" "<= 1.0"
fi
