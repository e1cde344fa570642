#!/usr/bin/env bash
# A chain of directories thousands of levels deep (one 100-byte file per level) in a cache root,
# cleaned by `clean --apply --yes --selection all` through each kind of matcher the linux catalog
# uses, against `rm -rf` of the same chain and against the staging renames alone (the careful
# matchers stage every entry by a rename beside it; a rename deep in a tree costs the kernel time
# in proportion to the depth, which no walk can avoid). The program's own start-up and scan over a
# shallow home is subtracted. Usage: bench/deep_tree.sh [levels] [runs]   (defaults 8000 and 3)
set -euo pipefail
shopt -s inherit_errexit
levels=${1:-8000}
runs=${2:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/bench_support.sh"
build_bench_targets sorrelbay
program="$bench_build/sorrelbay"
chain_tool="$here/tests/e2e/lib/deep_chain.py"

enter_bench_sandbox
mkdir -p "$sandbox/bin"
apply() {
  env PATH="$sandbox/bin" "$program" --format json --no-progress clean --apply --yes --selection all
}

# Shallow home: start-up, catalog and scan alone.
samples=""
for ((i = 0; i < runs; ++i)); do
  mkdir -p "$XDG_CACHE_HOME/pip/shallow"
  head -c 100 /dev/zero >"$XDG_CACHE_HOME/pip/shallow/f"
  samples+="$(time_ms apply)"$'\n'
done
base_ms=$(printf '%s' "$samples" | median)

samples=""
staging=""
for ((i = 0; i < runs; ++i)); do
  python3 "$chain_tool" build "$sandbox/copy" f 0 "$levels"
  samples+="$(time_ms rm -rf "$sandbox/copy")"$'\n'
  python3 "$chain_tool" build "$sandbox/copy" f 0 "$levels"
  staging+="$(time_ms python3 "$chain_tool" stage "$sandbox/copy" "$levels")"$'\n'
  rm -rf "$sandbox/copy"
done
rm_ms=$(printf '%s' "$samples" | median)
staging_ms=$(printf '%s' "$staging" | median)
echo "$levels levels: rm -rf median $rm_ms ms; its staging renames alone $staging_ms ms; program start-up and scan $base_ms ms"

# kind <label> <top of the chain> <file name> <age in days>
kind() {
  local label=$1 top=$2 name=$3 days=$4 i ms
  samples=""
  for ((i = 0; i < runs; ++i)); do
    python3 "$chain_tool" build "$top" "$name" "$days" "$levels"
    ms=$(time_ms apply)
    samples+="$(awk -v a="$ms" -v b="$base_ms" 'BEGIN { printf "%.2f", a - b }')"$'\n'
    rm -rf "$top"
  done
  ms=$(printf '%s' "$samples" | median)
  echo "$label: median $ms ms (start-up subtracted); $(ratio "$ms" "$rm_ms")x rm -rf, $(ratio "$ms" "$staging_ms")x the staging renames"
  table_row "deep tree of $levels levels, $label" "$ms" "rm -rf" "$rm_ms" "$(ratio "$ms" "$rm_ms")" "close to rm -rf"
}

kind "all (pip)" "$XDG_CACHE_HOME/pip/deep" f 0
kind "olderThan (wine)" "$XDG_CACHE_HOME/wine/deep" f 30
kind "extensionIn (crash reports)" "$HOME/.mozilla/firefox/Crash Reports/pending/deep" report.dmp 0
kind "allOf (icon caches)" "$HOME/.icons/deep" icon-theme.cache 0
