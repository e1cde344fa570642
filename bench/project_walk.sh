#!/usr/bin/env bash
# Times the project walk against `find` looking for the same marker files, on one synthetic tree
# of about 100,000 directories, warm, in the same run; prints each median and the ratio (ours /
# find), checks that the walk stayed within its limits (500,000 directories, 50,000 projects), and
# times one whole project-artifact plan (walk, checks and measurement) over the tree.
# Usage: bench/project_walk.sh [runs]   (default 7)
set -euo pipefail
runs=${1:-7}
here=$(cd "$(dirname "$0")/.." && pwd)

source "$here/bench/bench_support.sh"
bench=$(build_bench_target sorrelbay_bench_project_walk)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/sorrelbay-bench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# Nothing reads or writes the real user's folders.
export HOME="$tmp/home" TMPDIR="$tmp/tmp"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state"
mkdir -p "$HOME" "$TMPDIR"
tree="$tmp/tree"
mkdir -p "$tree"
echo "building the tree in $tree ..."
echo "directories made: $("$bench" make-tree "$tree")"

# find prunes the same build outputs the walk never enters and prints the marker files.
run_tool() {
  case "$1" in
    ours) "$bench" walk "$tree" ;;
    find) find "$tree" \( -name node_modules -o -name target -o -name __pycache__ -o -name build -o -name '.*' \) \
            -prune -o \( -name package.json -o -name Cargo.toml -o -name pyproject.toml -o -name build.gradle \) -print ;;
  esac
}

echo "ours: $(run_tool ours)"
echo "find: $(run_tool find | wc -l) marker files"
for t in ours find; do run_tool "$t" >/dev/null; done

declare -A samples
for ((i = 0; i < runs; ++i)); do
  for t in ours find; do samples[$t]+="$(time_ms run_tool "$t")"$'\n'; done
done
declare -A med
for t in ours find; do
  med[$t]=$(printf '%s' "${samples[$t]}" | median)
  printf '%-5s median %9.2f ms over %d runs\n' "$t" "${med[$t]}" "$runs"
done
awk -v a="${med[ours]}" -v b="${med[find]}" 'BEGIN { printf "ratio ours/find = %.3f\n", a / b }'
echo "plan: $("$bench" plan "$tree") in $(time_ms "$bench" plan "$tree") ms"
