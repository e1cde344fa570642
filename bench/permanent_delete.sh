#!/usr/bin/env bash
# Permanent deletion of one wide tree (directories of 256 files; about 200,000 files by default),
# with its staging and identity checks, against `rm -rf` on fresh copies of the same tree in one
# run: "tree" deletes the directory with everything below, "contents" empties it. The tools take
# turns within each run, each on a freshly built (warm) tree. Prints where the tree lives, every
# sample, each median and the ratio (ours / rm -rf), and the load average before and after.
# Usage: bench/permanent_delete.sh [runs] [directories] [tmpfs|disk]
# (defaults 5, 782 and tmpfs: on a tmpfs the disk is not what is measured; "disk" measures the
# disk under TMPDIR as well). Everything happens in a private temporary directory there.
set -euo pipefail
shopt -s inherit_errexit
runs=${1:-5}
dirs=${2:-782}
place=${3:-tmpfs}
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/bench_support.sh"
bench=$(build_bench_target sorrelbay_bench_deletion)

enter_bench_place_sandbox "$place"
tree="$sandbox/tree"
where=$(bench_place_text "$sandbox")

fresh_tree() {
  rm -rf "$tree"
  mkdir -p "$tree"
  files=$("$bench" make-wide "$tree" "$dirs")
  sync -f "$tree" 2>/dev/null || true
}
delete_with() {
  case "$1" in
    rm) rm -rf "$tree" ;;
    *) "$bench" permanent "$1" "$tree" ;;
  esac
}

tools=(rm tree contents)
declare -A samples med
files=0
load_before=$(load_average)
for ((i = 0; i < runs; ++i)); do
  for tool in "${tools[@]}"; do
    fresh_tree
    samples[$tool]+="$(time_ms delete_with "$tool")"$'\n'
  done
done
load_after=$(load_average)

echo "tree: $files files in $dirs directories of 256, on $where"
for tool in "${tools[@]}"; do
  med[$tool]=$(printf '%s' "${samples[$tool]}" | median)
  printf '%-9s median %9.2f ms over %d runs (samples: %s)\n' "$tool" "${med[$tool]}" "$runs" \
    "$(printf '%s' "${samples[$tool]}" | paste -sd' ')"
done
for mode in tree contents; do
  echo "ratio $mode/rm = $(ratio "${med[$mode]}" "${med[rm]}")"
  table_row "deletion ($mode mode), $files files on ${where%% *}" "${med[$mode]}" "rm -rf" "${med[rm]}" \
    "$(ratio "${med[$mode]}" "${med[rm]}")" "<= 0.9"
done
echo "load average before: $load_before; after: $load_after; $(nproc) processors"
