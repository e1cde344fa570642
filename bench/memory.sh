#!/usr/bin/env bash
# Peak resident size of the whole `sorrelbay --format json clean --no-progress` over a generated
# home of one million empty files in a dozen cache roots (the walk's cost does not depend on the
# sizes), against the same command over an empty home. The home lives in a private temporary
# directory, deleted at the end. Usage: bench/memory.sh [files]   (default 1000000)
set -euo pipefail
shopt -s inherit_errexit
files=${1:-1000000}
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/bench_support.sh"
build_bench_targets sorrelbay
program="$bench_build/sorrelbay"

enter_bench_sandbox
mkdir -p "$sandbox/bin"

scan_command=(env PATH="$sandbox/bin" "$program" --format json clean --no-progress)
scan() { "${scan_command[@]}"; }
empty_kb=$(peak_rss_kb "${scan_command[@]}")
echo "building $files files in ${#bench_cache_roots[@]} cache roots below $HOME ..."
make_cache_home "$HOME" "$files" 0
scan >/dev/null  # warm
full_kb=$(peak_rss_kb "${scan_command[@]}")
counted=$(scan | python3 -c 'import json, sys; print(sum(r["fileCount"] for r in json.load(sys.stdin)["data"]["rules"]))')
echo "peak resident size: $((full_kb / 1024)) MiB with $files files ($counted counted), $((empty_kb / 1024)) MiB over an empty home"
table_row "peak memory, scan of $files files" "$((full_kb / 1024)) MiB" "empty home" "$((empty_kb / 1024)) MiB" "-" "< 100 MB"
