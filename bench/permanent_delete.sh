#!/usr/bin/env bash
# Permanent deletion of one wide tree (directories of 256 files; about 200,000 files by default),
# with its staging and identity checks, against `rm -rf` on fresh copies of the same tree in one
# run: "tree" deletes the directory with everything below, "contents" empties it. Prints each
# median and the ratio (ours / rm -rf). Usage: bench/permanent_delete.sh [runs] [directories]
# (defaults 3 and 782). Everything happens in a private temporary directory.
set -euo pipefail
shopt -s inherit_errexit
runs=${1:-3}
dirs=${2:-782}
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/bench_support.sh"
bench=$(build_bench_target sorrelbay_bench_deletion)

enter_bench_sandbox
tree="$TMPDIR/tree"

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

declare -A samples med
files=0
for ((i = 0; i < runs; ++i)); do
  for tool in rm tree contents; do
    fresh_tree
    samples[$tool]+="$(time_ms delete_with "$tool")"$'\n'
  done
done
for tool in rm tree contents; do
  med[$tool]=$(printf '%s' "${samples[$tool]}" | median)
  printf '%-9s median %9.2f ms over %d runs\n' "$tool" "${med[$tool]}" "$runs"
done
for mode in tree contents; do
  echo "ratio $mode/rm = $(ratio "${med[$mode]}" "${med[rm]}")"
  table_row "deletion ($mode mode), $files files" "${med[$mode]}" "rm -rf" "${med[rm]}" "$(ratio "${med[$mode]}" "${med[rm]}")" "<= 0.9"
done
