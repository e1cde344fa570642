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
build="$here/build/bench"

mkdir -p "$build"
# The program must build, or the run stops here with the compiler's output.
if ! cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORRELBAY_BUILD_TESTS=OFF \
  -DSORRELBAY_WERROR=OFF >"$build.log" 2>&1 ||
  ! cmake --build "$build" --target sorrelbay -j4 >>"$build.log" 2>&1; then
  cat "$build.log" >&2
  echo "error: sorrelbay did not build for the scan benchmark (see above)" >&2
  exit 1
fi
program="$build/sorrelbay"
for tool in gdu du; do
  command -v "$tool" >/dev/null || { echo "error: $tool is not installed (scripts/bootstrap installs it)" >&2; exit 1; }
done

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/sorrelbay-bench-XXXXXX")
trap 'rm -rf "$sandbox"' EXIT
export HOME="$sandbox/home" TMPDIR="$sandbox/tmp" TEMP="$sandbox/tmp" TMP="$sandbox/tmp"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state" XDG_RUNTIME_DIR="$sandbox/run"
export USERPROFILE="$HOME" LOCALAPPDATA="$HOME/AppData/Local" APPDATA="$HOME/AppData/Roaming"
mkdir -p "$HOME" "$TMPDIR" "$XDG_RUNTIME_DIR" "$sandbox/bin"
chmod 700 "$XDG_RUNTIME_DIR"

# A dozen roots of the linux catalog, files spread over directories of 100 files, 1 to 16 KiB each.
roots=(.cache/pip .cache/yarn .cache/google-chrome .cache/chromium .cache/thumbnails .cache/fontconfig
  .cache/electron .cache/JetBrains .npm/_cacache .cargo/registry/cache .gradle/caches .m2/repository)
echo "building about $files files in ${#roots[@]} cache roots below $HOME ..."
python3 - "$HOME" "$files" "${roots[@]}" <<'EOF'
import os, sys
home, total, roots = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
per_root = total // len(roots)
block = b"\0" * 16384
for index, root in enumerate(roots):
    for n in range(per_root):
        directory = os.path.join(home, root, "d%03d" % (n // 10000), "e%03d" % ((n // 100) % 100))
        if n % 100 == 0:
            os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "f%02d" % (n % 100)), "wb") as out:
            out.write(block[: 1024 * (1 + (n * 7 + index) % 16)])
EOF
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

now_ns() { date +%s%N; }
time_ms() {
  local start end
  start=$(now_ns)
  "$@" >/dev/null
  end=$(now_ns)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f\n", (b - a) / 1e6 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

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
awk -v a="${med[ours]}" -v b="${med[gdu]}" 'BEGIN { printf "ratio ours/gdu = %.3f (goal: at most 1.0)\n", a / b }'
awk -v a="${med[ours]}" -v b="${med[du]}" 'BEGIN { printf "ratio ours/du  = %.3f\n", a / b }'
