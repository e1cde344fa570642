#!/usr/bin/env bash
# Measures the whole `sorrelbay --format json clean --no-progress` over a generated home of about
# 200,000 files in a dozen cache roots against `gdu -n` and `du -s` over the same roots, warm, in
# the same run; prints each median and the ratios (ours / theirs).
# Usage: bench/scan.sh [runs] [files]   (defaults 7 and 200000)
# Everything happens in a private temporary directory, with HOME, the XDG variables, the Windows
# folder variables and TEMP/TMP/TMPDIR pointed into it; the search path of the program holds no
# tools, so no docker or rustup call weighs on the figure.
set -euo pipefail
shopt -s inherit_errexit
runs=${1:-7}
files=${2:-200000}
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/bench_support.sh"
build_bench_targets sorrelbay
program="$bench_build/sorrelbay"
for tool in gdu du; do
  command -v "$tool" >/dev/null || { echo "error: $tool is not installed (scripts/bootstrap installs it)" >&2; exit 1; }
done

enter_bench_sandbox
mkdir -p "$sandbox/bin"

echo "building about $files files in ${#bench_cache_roots[@]} cache roots below $HOME ..."
make_cache_home "$HOME" "$files" 16
roots=("${bench_cache_roots[@]}")
paths=()
for root in "${roots[@]}"; do paths+=("$HOME/$root"); done

run_tool() {
  case "$1" in
    ours) env PATH="$sandbox/bin" "$program" --format json clean --no-progress ;;
    # gdu takes one folder per call.
    gdu) for path in "${paths[@]}"; do gdu -n "$path"; done ;;
    du) du -s "${paths[@]}" ;;
  esac
}

ours_bytes=$(run_tool ours | python3 -c 'import json, sys; print(json.load(sys.stdin)["data"]["reclaimableBytes"])')
echo "ours: $ours_bytes reclaimable bytes; du: $(du -s -b -c "${paths[@]}" | tail -n 1 | cut -f1) bytes (with directories)"

tools=(ours gdu du)
# Warm the tree and the page cache for every tool once.
for t in "${tools[@]}"; do run_tool "$t" >/dev/null; done
declare -A samples
for ((i = 0; i < runs; ++i)); do
  for t in "${tools[@]}"; do samples[$t]+="$(time_ms run_tool "$t")"$'\n'; done
done
declare -A med
for t in "${tools[@]}"; do
  med[$t]=$(printf '%s' "${samples[$t]}" | median)
  printf '%-5s median %9.2f ms over %d runs\n' "$t" "${med[$t]}" "$runs"
done
echo "ratio ours/gdu = $(ratio "${med[ours]}" "${med[gdu]}") (goal: at most 1.0)"
echo "ratio ours/du  = $(ratio "${med[ours]}" "${med[du]}")"
table_row "clean scan, $files files, ${#roots[@]} roots" "${med[ours]}" "gdu" "${med[gdu]}" "$(ratio "${med[ours]}" "${med[gdu]}")" "<= 1.0"
table_row "clean scan, $files files, ${#roots[@]} roots" "${med[ours]}" "du -s" "${med[du]}" "$(ratio "${med[ours]}" "${med[du]}")" ""
