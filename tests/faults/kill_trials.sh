#!/usr/bin/env bash
# Kills writers of history.json and project-roots.json with SIGKILL at random moments and checks,
# after every kill, that the file still loads through the real store and holds exactly the old
# records plus those whose save had finished (the one in flight either fully there or not at
# all): never fewer, never a half-written file, never a temporary file taken for the history.
# Then the same for the real program: `sorrelbay clean --apply --yes` killed during its run.
#
# Usage: tests/faults/kill_trials.sh <linux build dir> [trials per store]
#   short (CI):  tests/faults/kill_trials.sh build/linux
#   long:        tests/faults/kill_trials.sh build/linux 500
# The build dir holds sorrelbay and sorrelbay_state_writer (the linux preset builds both).
# Linux only: SIGKILL at a random moment has no counterpart under Wine.
set -u
: "${1:?usage: kill_trials.sh <build dir> [trials]}"
trials=${2:-25}
source "$(dirname "$0")/fault_sandbox.sh"
# Everything the programs see lies in the sandbox.
fault_sandbox kill_trials "$1" kill
# Leaks are not the point of a killed process; a survivor's report stays on.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

# The data directory the stores use (found after the first write).
data_dir() { find "$HOME" -type f \( -name history.json -o -name project-roots.json \) -printf '%h\n' -quit; }

# No quarantined file may appear: a kill must never leave a file the next run refuses.
check_nothing_moved_aside() {
  local dir
  dir=$(data_dir)
  [[ -n "$dir" ]] || return 0
  if compgen -G "$dir/*.invalid*.json" >/dev/null; then
    fail "$1: a file was moved aside: $(ls "$dir")"
  fi
}

# A random pause of 0 to $1 milliseconds.
pause_ms() {
  local ms=$(((RANDOM * 32768 + RANDOM) % $1))
  sleep "$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))"
}

# trial_store <store> <trials>: history or roots.
trial_store() {
  local store=$1 count=$2 known="$work/$1.known" out="$work/$1.out" actual="$work/$1.actual"
  local landed=0 leftover=0 before_first=0 written=0 t
  : >"$known"
  for ((t = 0; t < count; t++)); do
    local prefix="k$t"
    if [[ $store == history ]]; then
      "$writer" history-append "$prefix" 100000 >"$out" 2>"$work/err" &
    else
      "$writer" roots-add "$prefix" 100000 >"$out" 2>"$work/err" &
    fi
    local pid=$!
    # The random moment counts from the end of the start-up, which the sanitizers make slow.
    while [[ ! -s "$out" ]] && kill -0 "$pid" 2>/dev/null; do sleep 0.01; done
    pause_ms 300
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    sed -i 1d "$out"  # "started"
    local printed
    printed=$(wc -l <"$out")
    written=$((written + printed))
    ((printed == 0)) && before_first=$((before_first + 1))
    local dir
    dir=$(data_dir)
    if [[ -n "$dir" ]] && compgen -G "$dir/*.tmp" >/dev/null; then leftover=$((leftover + 1)); fi

    if ! "$writer" "$store-list" >"$actual" 2>"$work/err"; then
      fail "$store trial $t: the file does not load after the kill: $(cat "$work/err")"
      continue
    fi
    check_nothing_moved_aside "$store trial $t"
    # The in-flight write, if its save had finished before the kill.
    local next="$prefix-$printed"
    [[ $store == roots ]] && next="/trial/$next"
    local without="$work/without" with="$work/with"
    if [[ $store == history ]]; then
      # Newest first, at most 100.
      { tac "$out"; cat "$known"; } | head -n 100 >"$without"
      { echo "$next"; tac "$out"; cat "$known"; } | head -n 100 >"$with"
    else
      # Sorted by the store; compared as sorted lists.
      sort "$actual" -o "$actual"
      sort "$out" "$known" >"$without"
      { echo "$next"; cat "$out" "$known"; } | sort >"$with"
    fi
    if cmp -s "$actual" "$without"; then
      :
    elif cmp -s "$actual" "$with"; then
      landed=$((landed + 1))
    else
      fail "$store trial $t: stored records differ from the old ones plus the finished writes"
      diff "$without" "$actual" | head -n 10
    fi
    cp "$actual" "$known"
  done
  echo "$store: $count kills, $written writes finished before a kill, $landed kills after a save landed but before its report," \
    "$leftover kills left a temporary file behind (overwritten by the next save), $before_first before the first write finished;" \
    "stored now: $(wc -l <"$known")"
}

# Thumbnail-cache files, which the recommended selection deletes.
make_candidates() {
  local cache="$XDG_CACHE_HOME/thumbnails/normal" i
  mkdir -p "$cache"
  for i in $(seq 1 40); do head -c 2000 /dev/zero >"$cache/$1-$i.png"; done
}

# Runs one apply to its end; prints its wall time in milliseconds.
run_apply_once() {
  make_candidates "$1"
  local start=${EPOCHREALTIME/[.,]/}
  "$program" --no-progress clean --apply --yes >/dev/null 2>&1 </dev/null
  local end=${EPOCHREALTIME/[.,]/}
  echo $(((end - start) / 1000 + 1))
}

# trial_program <trials>: the real clean --apply, killed while it scans, deletes or records.
trial_program() {
  local count=$1 t grew=0 same=0 records=0
  "$writer" history-list >"$work/before" 2>/dev/null || : >"$work/before"
  # The kills fall anywhere in the time one whole apply takes here (measured once, not killed).
  local window
  window=$(run_apply_once calibration)
  "$writer" history-list >"$work/before" 2>/dev/null || : >"$work/before"
  for ((t = 0; t < count; t++)); do
    make_candidates "p$t"
    "$program" --no-progress clean --apply --yes >/dev/null 2>&1 </dev/null &
    local pid=$!
    pause_ms "$window"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    if ! "$writer" history-list >"$work/after" 2>"$work/err"; then
      fail "apply trial $t: history does not load after the kill: $(cat "$work/err")"
      continue
    fi
    check_nothing_moved_aside "apply trial $t"
    local old new
    old=$(wc -l <"$work/before")
    new=$(wc -l <"$work/after")
    if cmp -s "$work/before" "$work/after"; then
      same=$((same + 1))
    elif ((new == (old < 100 ? old + 1 : 100))) &&
      tail -n +2 "$work/after" | cmp -s - <(head -n $((new - 1)) "$work/before"); then
      # The new record first, then the old ones; at the store's cap of 100 the oldest gives way.
      grew=$((grew + 1))
    else
      fail "apply trial $t: history went from $old to $new records, or lost one"
    fi
    cp "$work/after" "$work/before"
  done
  # The program still runs normally on what the kills left.
  "$program" --no-progress clean >/dev/null 2>"$work/err" </dev/null || fail "a scan after the kills failed: $(cat "$work/err")"
  records=$(wc -l <"$work/before")
  echo "clean --apply: $count kills within ${window} ms of the start, $grew after the record was saved, $same before it;" \
    "history holds $records record(s)"
}

echo "kill trials: $trials per store (SIGKILL at a random moment)"
trial_store history "$trials"
trial_store roots "$trials"
trial_program "$((trials / 4 + 1))"
if ((failures != 0)); then
  echo "kill trials: $failures failure(s)"
  exit 1
fi
echo "kill trials: nothing lost"
