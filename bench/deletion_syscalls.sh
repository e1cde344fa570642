#!/usr/bin/env bash
# System calls per file of permanent deletion (tree and contents modes) against `rm -rf`, each on a
# fresh copy of the same wide tree, counted once with `strace -f -c` (not timed: tracing slows
# every call). Shows what ours does per entry beyond `rm -rf`. Skipped, with a note, where strace
# is not installed. Usage: bench/deletion_syscalls.sh [directories] [tmpfs|disk]
# (defaults 782 directories of 256 files, on a tmpfs).
set -euo pipefail
shopt -s inherit_errexit
dirs=${1:-782}
place=${2:-tmpfs}
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/bench_support.sh"
if ! command -v strace >/dev/null; then
  echo "strace is not installed: system call counts skipped"
  exit 0
fi
bench=$(build_bench_target sorrelbay_bench_deletion)

enter_bench_place_sandbox "$place"
tree="$sandbox/tree"

tools=(rm tree contents)
files=0
for tool in "${tools[@]}"; do
  rm -rf "$tree"
  mkdir -p "$tree"
  files=$("$bench" make-wide "$tree" "$dirs")
  case "$tool" in
    rm) command=(rm -rf "$tree") ;;
    *) command=("$bench" permanent "$tool" "$tree") ;;
  esac
  if ! strace -f -c -o "$sandbox/$tool.counts" "${command[@]}" >/dev/null; then
    echo "error: the traced command failed: ${command[*]}" >&2
    exit 1
  fi
done

echo "system calls per file ($files files in $dirs directories, on $(bench_place_text "$sandbox")):"
counts=()
for tool in "${tools[@]}"; do counts+=("$sandbox/$tool.counts"); done
# strace -c rows: % time, seconds, usecs/call, calls, [errors], syscall. Each output line starts
# with a sort key (header, calls by name, the sum), cut off at the end.
awk -v files="$files" -v tools="${tools[*]}" '
  BEGIN { n = split(tools, tool, " ") }
  FNR == 1 { t = tool[++k] }
  $1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" { calls[$NF, t] += $4; names[$NF] = 1; sum[t] += $4 }
  END {
    line = sprintf("0 %-14s", "syscall")
    for (i = 1; i <= n; ++i) line = line sprintf(" %10s", tool[i])
    print line
    for (name in names) {
      shown = 0
      for (i = 1; i <= n; ++i) if (calls[name, tool[i]] / files >= 0.001) shown = 1
      if (!shown) continue
      line = sprintf("1 %-14s", name)
      for (i = 1; i <= n; ++i) line = line sprintf(" %10.3f", calls[name, tool[i]] / files)
      print line
    }
    line = sprintf("2 %-14s", "all")
    for (i = 1; i <= n; ++i) line = line sprintf(" %10.3f", sum[tool[i]] / files)
    print line
  }' "${counts[@]}" | sort -k1,1n -k2,2 | cut -d' ' -f2-
