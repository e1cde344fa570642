# Sourced by the benchmark scripts (after setting "here" to the source tree): building a helper
# target, wall-clock timing of one command, and the median of a list.

# build_bench_target <target>: builds the release helper into "$here/build/bench" and prints its
# path. The build's output goes to stderr: a failed build shows its errors and stops the benchmark.
build_bench_target() {
  local build="$here/build/bench"
  if ! cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORRELBAY_BUILD_TESTS=OFF -DSORRELBAY_WERROR=OFF >&2 ||
    ! cmake --build "$build" -j "${SORRELBAY_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target "$1" >&2; then
    echo "cannot build: $1 in $build (the build's errors are above)" >&2
    exit 1
  fi
  echo "$build/$1"
}

now_ns() { date +%s%N; }
# Runs a command once and prints its wall time in milliseconds (fractional).
time_ms() {
  local start end
  start=$(now_ns)
  "$@" >/dev/null
  end=$(now_ns)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f\n", (b - a) / 1e6 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
