#!/usr/bin/env bash
# Measures the deletion of a rule's root, as an apply runs it, against `rm -rf` on fresh copies
# of the same trees in one run: a deep tree (a chain of directories, one file each) and a wide
# tree (directories of 256 files), for every kind of matcher. Prints each median and the ratio
# (ours / rm -rf). Usage: bench/deletion.sh [runs] [deep levels] [wide directories]
# (defaults 5, 2000, 80). Everything happens in a private temporary directory, with HOME and the
# XDG variables pointed into it.
set -euo pipefail
shopt -s inherit_errexit
runs=${1:-5}
levels=${2:-2000}
wide_dirs=${3:-80}
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/bench_support.sh"
bench=$(build_bench_target sorrelbay_bench_deletion)

enter_bench_sandbox

kinds=(all all-whole-root file-only name-equals name-glob extension-in path-segment-in older-than-days
  newer-than-days larger-than-bytes smaller-than-bytes max-depth all-of any-of not)

# Builds a fresh tree of the given shape at "$TMPDIR/tree".
fresh_tree() {
  rm -rf "$TMPDIR/tree"
  mkdir -p "$TMPDIR/tree"
  case "$1" in
    deep) "$bench" make-deep "$TMPDIR/tree" "$levels" >/dev/null ;;
    wide) "$bench" make-wide "$TMPDIR/tree" "$wide_dirs" >/dev/null ;;
  esac
}

# Deletes the fresh tree once with the given tool.
delete_with() {
  if [[ $1 == rm ]]; then rm -rf "$TMPDIR/tree"; else "$bench" delete "$1" "$TMPDIR/tree"; fi
}

for shape in deep wide; do
  case "$shape" in
    deep) echo "== deep tree: $levels levels, one file each ==" ;;
    wide) echo "== wide tree: $wide_dirs directories of 256 files ==" ;;
  esac
  declare -A med=()
  for tool in rm "${kinds[@]}"; do
    samples=""
    for ((i = 0; i < runs; ++i)); do
      fresh_tree "$shape"
      samples+="$(time_ms delete_with "$tool")"$'\n'
    done
    med[$tool]=$(printf '%s' "$samples" | median)
  done
  printf '%-20s median %9.2f ms\n' "rm -rf" "${med[rm]}"
  for tool in "${kinds[@]}"; do
    printf '%-20s median %9.2f ms   ratio %6.2f\n' "$tool" "${med[$tool]}" \
      "$(ratio "${med[$tool]}" "${med[rm]}")"
  done
  unset med
done
