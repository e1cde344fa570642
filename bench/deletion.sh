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
build="$here/build/bench"

# The benchmark must build, or the run stops here with the compiler's output.
if ! cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORRELBAY_BUILD_TESTS=OFF \
  -DSORRELBAY_WERROR=OFF >"$build.log" 2>&1 ||
  ! cmake --build "$build" --target sorrelbay_bench_deletion -j4 >>"$build.log" 2>&1; then
  cat "$build.log" >&2
  echo "error: the deletion benchmark did not build (see above)" >&2
  exit 1
fi
bench="$build/sorrelbay_bench_deletion"

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/sorrelbay-bench-XXXXXX")
trap 'rm -rf "$sandbox"' EXIT
export HOME="$sandbox/home" TMPDIR="$sandbox/tmp"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state" XDG_RUNTIME_DIR="$sandbox/run"
mkdir -p "$HOME" "$TMPDIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

kinds=(all all-whole-root file-only name-equals name-glob extension-in path-segment-in older-than-days
  newer-than-days larger-than-bytes smaller-than-bytes max-depth all-of any-of not)

source "$here/bench/bench_support.sh"

# Builds a fresh tree of the given shape at "$TMPDIR/tree".
fresh_tree() {
  rm -rf "$TMPDIR/tree"
  mkdir -p "$TMPDIR/tree"
  case "$1" in
    deep) "$bench" make-deep "$TMPDIR/tree" "$levels" >/dev/null ;;
    wide) "$bench" make-wide "$TMPDIR/tree" "$wide_dirs" >/dev/null ;;
  esac
}

# Deletes the fresh tree once with the given tool and prints the wall time in milliseconds.
time_once() {
  local tool=$1 start end
  start=$(now_ns)
  if [[ $tool == rm ]]; then
    rm -rf "$TMPDIR/tree"
  else
    "$bench" delete "$tool" "$TMPDIR/tree" >/dev/null || { echo "error: deletion with $tool failed" >&2; exit 1; }
  fi
  end=$(now_ns)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f\n", (b - a) / 1e6 }'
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
      samples+="$(time_once "$tool")"$'\n'
    done
    med[$tool]=$(printf '%s' "$samples" | median)
  done
  printf '%-20s median %9.2f ms\n' "rm -rf" "${med[rm]}"
  for tool in "${kinds[@]}"; do
    printf '%-20s median %9.2f ms   ratio %6.2f\n' "$tool" "${med[$tool]}" \
      "$(awk -v a="${med[$tool]}" -v b="${med[rm]}" 'BEGIN { printf "%.2f", a / b }')"
  done
  unset med
done
