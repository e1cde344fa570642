# Sourced by the benchmark scripts (after setting "here" to the source tree): building the release
# targets, a private sandbox for HOME and the user folders, wall-clock timing of one command, the
# median of a list, peak memory of one command, and the rows of bench/run-all's table.

bench_build="$here/build/bench"

# build_bench_targets <target>...: builds the release targets into "$bench_build". A failed build
# prints the compiler's output and stops the benchmark with a non-zero status.
build_bench_targets() {
  mkdir -p "$bench_build"
  local log="$bench_build.log"
  if ! cmake -S "$here" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORRELBAY_BUILD_TESTS=OFF \
    -DSORRELBAY_WERROR=OFF >"$log" 2>&1 ||
    ! cmake --build "$bench_build" -j "${SORRELBAY_JOBS:-3}" --target "$@" >>"$log" 2>&1; then
    cat "$log" >&2
    echo "" >&2
    echo "==================================================================" >&2
    echo "BENCHMARK BUILD FAILED: $* (in $bench_build; the errors are above)" >&2
    echo "==================================================================" >&2
    exit 1
  fi
}

# build_bench_target <target>: builds one target and prints its path.
build_bench_target() {
  build_bench_targets "$1"
  echo "$bench_build/$1"
}

# bench_sandbox <dir>: points HOME, the XDG variables, the Windows folder variables and
# TEMP/TMP/TMPDIR into <dir>, so nothing reads or writes the real user's folders.
bench_sandbox() {
  local dir=$1
  export HOME="$dir/home" TMPDIR="$dir/tmp" TEMP="$dir/tmp" TMP="$dir/tmp"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
  export XDG_STATE_HOME="$HOME/.local/state" XDG_RUNTIME_DIR="$dir/run"
  export USERPROFILE="$HOME" LOCALAPPDATA="$HOME/AppData/Local" APPDATA="$HOME/AppData/Roaming"
  mkdir -p "$HOME" "$TMPDIR" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# enter_bench_sandbox: a private temporary directory in "$sandbox", deleted when the script ends,
# with the variables above pointed into it.
enter_bench_sandbox() {
  sandbox=$(mktemp -d "${TMPDIR:-/tmp}/sorrelbay-bench-XXXXXX")
  trap 'rm -rf "$sandbox"' EXIT
  bench_sandbox "$sandbox"
}

# bench_place_dir <tmpfs|disk>: a directory to build benchmark trees in, on a tmpfs (where the
# disk is not what is measured: /dev/shm, or TMPDIR when it is a tmpfs) or on a disk (TMPDIR, else
# /var/tmp, when it is not a tmpfs). Prints nothing and fails when the machine has no such place
# with room for the trees (2 GiB).
bench_place_dir() {
  local want=$1 dir type free_kb
  for dir in "${TMPDIR:-/tmp}" /dev/shm /tmp /var/tmp; do
    [[ -d $dir && -w $dir ]] || continue
    type=$(stat -f -c %T "$dir" 2>/dev/null) || continue
    if [[ $want == tmpfs && $type != tmpfs ]] || [[ $want != tmpfs && $type == tmpfs ]]; then continue; fi
    free_kb=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
    ((free_kb >= 2 * 1024 * 1024)) || continue
    echo "$dir"
    return 0
  done
  return 1
}

# bench_place_text <dir>: where a directory lives, for the figures: its file system type, whether
# that is memory or a disk, and the mount it is on.
bench_place_text() {
  local type mount
  type=$(stat -f -c %T "$1")
  mount=$(df -P "$1" | awk 'NR == 2 { print $6 }')
  if [[ $type == tmpfs ]]; then echo "tmpfs (memory, mounted at $mount)"; else echo "$type (disk, mounted at $mount)"; fi
}

load_average() { cut -d' ' -f1-3 /proc/loadavg; }

# enter_bench_place_sandbox <tmpfs|disk>: enter_bench_sandbox in such a place (bench_place_dir); a
# machine without one stops the benchmark with a message.
enter_bench_place_sandbox() {
  local base
  if ! base=$(bench_place_dir "$1"); then
    echo "error: no writable $1 directory with 2 GiB free for the benchmark trees" >&2
    exit 1
  fi
  TMPDIR=$base enter_bench_sandbox
}

now_ns() { date +%s%N; }
# Runs a command once and prints its wall time in milliseconds (fractional). A failing command
# stops the benchmark: a figure for a run that did not do its work means nothing.
time_ms() {
  local start end
  start=$(now_ns)
  if ! "$@" >/dev/null; then
    echo "error: the measured command failed: $*" >&2
    exit 1
  fi
  end=$(now_ns)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f\n", (b - a) / 1e6 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }'; }

# peak_rss_kb <command>...: runs the command once and prints its peak resident size in KiB.
peak_rss_kb() {
  local report
  report=$(mktemp)
  if ! /usr/bin/time -v -o "$report" "$@" >/dev/null; then
    rm -f "$report"
    echo "error: the measured command failed: $*" >&2
    exit 1
  fi
  awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$report"
  rm -f "$report"
}

# table_row <job> <ours> <reference name> <reference> <ratio> <goal>: one row of bench/run-all's
# table, written to the file named by BENCH_TABLE when set.
table_row() {
  if [[ -n ${BENCH_TABLE:-} ]]; then
    printf '%s|%s|%s|%s|%s|%s\n' "$@" >>"$BENCH_TABLE"
  fi
}

# A dozen roots of the linux catalog, where the generated homes put their files.
bench_cache_roots=(.cache/pip .cache/yarn .cache/google-chrome .cache/chromium .cache/thumbnails .cache/fontconfig
  .cache/electron .cache/JetBrains .npm/_cacache .cargo/registry/cache .gradle/caches .m2/repository)

# make_cache_home <home> <files> <largest KiB>: spreads <files> files over the cache roots, in
# directories of 100 files, of 1 KiB up to the largest size (0: empty files).
make_cache_home() {
  python3 - "$1" "$2" "$3" "${bench_cache_roots[@]}" <<'EOF'
import os, sys
home, total, largest, roots = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
per_root = total // len(roots)
block = b"\0" * (1024 * max(largest, 1))
for index, root in enumerate(roots):
    for n in range(per_root):
        directory = os.path.join(home, root, "d%03d" % (n // 10000), "e%03d" % ((n // 100) % 100))
        if n % 100 == 0:
            os.makedirs(directory, exist_ok=True)
        fd = os.open(os.path.join(directory, "f%02d" % (n % 100)), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        if largest:
            os.write(fd, block[: 1024 * (1 + (n * 7 + index) % largest)])
        os.close(fd)
EOF
}
