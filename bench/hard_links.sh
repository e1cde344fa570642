#!/usr/bin/env bash
# What hard links cost a scan: the whole `sorrelbay --format json --no-progress clean` over two
# shapes of tree, each in a link-free home and in one where every file has a second link in a
# folder outside what the scan measures, in the same run:
#   pip:  ~/.cache/pip with <files> files of 100 bytes (a rule root), the links in a folder
#         outside the home;
#   node: a project (~/code/web with package.json) whose node_modules holds <files> files of 100
#         bytes, laid out as pnpm lays them out, linked into a store outside the project (as pnpm
#         links them).
# Prints the median wall time and peak resident size of each, the ratios linked / link-free and
# the bytes of memory per linked file beyond the link-free scan, and the counts the scans found.
# Asserts nothing. Each home lives in a private temporary directory, deleted at the end.
# Usage: bench/hard_links.sh [runs] [files] [program]   (defaults 5, 300000, the release build)
set -euo pipefail
shopt -s inherit_errexit
runs=${1:-5}
files=${2:-300000}
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/bench_support.sh"
if [[ -n ${3:-} ]]; then
  program=$(realpath "$3")
else
  build_bench_targets sorrelbay
  program="$bench_build/sorrelbay"
fi

enter_bench_sandbox
mkdir -p "$sandbox/bin"

# make_tree <shape> <dir> <linked>: the home of one shape in <dir>/home; with <linked> = 1 every
# file also gets a link below <dir>/outside.
make_tree() {
  python3 - "$1" "$2" "$3" "$files" <<'EOF'
import os, sys
shape, base, linked, total = sys.argv[1], sys.argv[2], sys.argv[3] == "1", int(sys.argv[4])
home = os.path.join(base, "home")
if shape == "pip":
    tree, outside = os.path.join(home, ".cache", "pip"), os.path.join(base, "outside", "links")
    def relative(n):
        return os.path.join("http", "d%03d" % (n // 10000), "e%03d" % ((n // 100) % 100), "f%02d" % (n % 100))
else:
    project = os.path.join(home, "code", "web")
    os.makedirs(project, exist_ok=True)
    with open(os.path.join(project, "package.json"), "w") as f:
        f.write('{"name": "web", "version": "1.0.0"}\n')
    tree, outside = os.path.join(project, "node_modules"), os.path.join(base, "outside", "pnpm-store")
    def relative(n):
        package = "p%04d" % (n // 100)
        return os.path.join(".pnpm", package + "@1.0.0", "node_modules", package, "f%02d.js" % (n % 100))
data = b"x" * 100
for n in range(total):
    path = os.path.join(tree, relative(n))
    if n % 100 == 0:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if linked:
            os.makedirs(os.path.dirname(os.path.join(outside, relative(n))), exist_ok=True)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.write(fd, data)
    os.close(fd)
    if linked:
        os.link(path, os.path.join(outside, relative(n)))
EOF
}

# scan_in <dir> [time_ms|peak_rss_kb]: the scan (or that measure of it) with HOME and the other
# folders in <dir>, no tools on the search path.
scan_in() {
  (
    bench_sandbox "$1"
    shift
    "$@" env PATH="$sandbox/bin" "$program" --format json --no-progress clean
  )
}

# counts <dir> <rule id>: the rule's file count and bytes as the scan reports them.
counts() {
  scan_in "$1" | python3 -c '
import json, sys
rows = [r for r in json.load(sys.stdin)["data"]["rules"] if r["ruleId"] == sys.argv[1]]
print("%d files, %d bytes" % (sum(r["fileCount"] for r in rows), sum(r["bytes"] for r in rows)))' "$2"
}

bench_shape() {
  local shape=$1 rule=$2 kind i
  local -A ms kb
  for kind in free linked; do
    mkdir -p "$sandbox/$shape-$kind"
    make_tree "$shape" "$sandbox/$shape-$kind" "$([[ $kind == linked ]] && echo 1 || echo 0)"
    echo "$shape, $kind: $(counts "$sandbox/$shape-$kind" "$rule") counted by $rule"
    scan_in "$sandbox/$shape-$kind" >/dev/null  # warm
  done
  for ((i = 0; i < runs; ++i)); do
    for kind in free linked; do
      ms[$kind]+="$(scan_in "$sandbox/$shape-$kind" time_ms)"$'\n'
      kb[$kind]+="$(scan_in "$sandbox/$shape-$kind" peak_rss_kb)"$'\n'
    done
  done
  local -A med_ms med_kb
  for kind in free linked; do
    med_ms[$kind]=$(printf '%s' "${ms[$kind]}" | median)
    med_kb[$kind]=$(printf '%s' "${kb[$kind]}" | median)
    printf '%-4s %-6s median %9.2f ms, peak %8.0f KiB over %d runs\n' "$shape" "$kind" "${med_ms[$kind]}" \
      "${med_kb[$kind]}" "$runs"
  done
  local time_ratio memory_ratio per_file
  time_ratio=$(ratio "${med_ms[linked]}" "${med_ms[free]}")
  memory_ratio=$(ratio "${med_kb[linked]}" "${med_kb[free]}")
  per_file=$(awk -v a="${med_kb[linked]}" -v b="${med_kb[free]}" -v n="$files" 'BEGIN { printf "%.1f", (a - b) * 1024 / n }')
  echo "$shape: linked/link-free time $time_ratio (goal: at most 1.5), memory $memory_ratio;" \
    "$per_file bytes per linked file beyond the link-free scan (goal: at most about 100)"
  table_row "scan, $files files linked outside ($shape)" "${med_ms[linked]}" "link-free" "${med_ms[free]}" \
    "$time_ratio" "<= 1.5"
  table_row "peak memory, $files files linked outside ($shape)" "$((${med_kb[linked]%.*} / 1024)) MiB" "link-free" \
    "$((${med_kb[free]%.*} / 1024)) MiB" "$per_file B/file" "<= ~100 B/file"
  rm -rf "$sandbox/$shape-free" "$sandbox/$shape-linked"
}

echo "program: $program; trees in $(bench_place_text "$sandbox"); load average $(load_average)"
bench_shape pip app.pip-cache
bench_shape node project.node-build-artifacts
echo "load average after: $(load_average)"
