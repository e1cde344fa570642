#!/usr/bin/env bash
# Starts writers of the state files together and checks that none loses another's work:
#  - two processes appending history records through the real store, and two merging project
#    roots into the index: every record and every root arrives, nothing is moved aside;
#  - two `sorrelbay clean --apply --yes` against one sandbox: each either runs or is refused as
#    busy (exit 5, "another SorrelBay operation is already running"), and the history holds
#    exactly the records of the applies that ran.
#
# Usage: tests/faults/concurrent_writers.sh <build dir> [rounds]
#   short (CI):  tests/faults/concurrent_writers.sh build/linux
#   long:        tests/faults/concurrent_writers.sh build/linux 50
# The build dir holds sorrelbay and sorrelbay_state_writer (the linux preset builds both).
set -u
: "${1:?usage: concurrent_writers.sh <build dir> [rounds]}"
rounds=${2:-6}
source "$(dirname "$0")/fault_sandbox.sh"
fault_sandbox concurrent_writers "$1" concurrent

no_file_moved_aside() {
  if find "$HOME" -name '*.invalid*.json' | grep -q .; then fail "$1: a state file was moved aside"; fi
}

# Two store writers at once, each round adding to what is there.
writers_at_once() {
  local store=$1 mode=$2 per=25 r
  for ((r = 0; r < rounds; r++)); do
    "$writer" "$mode" "a$r" "$per" >"$work/a" 2>"$work/a.err" &
    local a=$!
    "$writer" "$mode" "b$r" "$per" >"$work/b" 2>"$work/b.err" &
    local b=$!
    wait "$a" || fail "$store writer a, round $r: $(cat "$work/a.err")"
    wait "$b" || fail "$store writer b, round $r: $(cat "$work/b.err")"
    grep -hvx started "$work/a" "$work/b" >>"$work/$store.expected"
  done
  if ! "$writer" "$store-list" >"$work/$store.actual" 2>"$work/err"; then
    fail "$store does not load: $(cat "$work/err")"
    return
  fi
  no_file_moved_aside "$store writers"
  # The history keeps the newest 100; the index keeps all.
  local expected actual
  expected=$(sort "$work/$store.expected")
  actual=$(sort "$work/$store.actual")
  if [[ $store == history ]]; then
    # Every stored id is one that was written, and the file holds as many as it may.
    local want=$((rounds * 2 * per))
    ((want > 100)) && want=100
    if [[ $(wc -l <"$work/history.actual") != "$want" ]] ||
      comm -13 <(echo "$expected") <(echo "$actual") | grep -q .; then
      fail "history writers: $(wc -l <"$work/history.actual") records stored, $want expected"
    fi
  elif [[ "$expected" != "$actual" ]]; then
    fail "roots writers: $(wc -l <"$work/roots.actual") roots stored, $(wc -l <"$work/roots.expected") written"
  fi
  echo "$store: $rounds rounds of two writers with $per writes each; stored $(wc -l <"$work/$store.actual")"
}

# Two real applies at once, each round on fresh candidates.
applies_at_once() {
  local cache="$XDG_CACHE_HOME/thumbnails/normal" r ran=0 busy=0 nothing=0
  "$writer" history-list >"$work/known" 2>/dev/null || : >"$work/known"
  for ((r = 0; r < rounds; r++)); do
    mkdir -p "$cache"
    for i in $(seq 1 200); do head -c 3000 /dev/zero >"$cache/r$r-$i.png"; done
    local p
    for p in 1 2; do
      "$program" --format json --no-progress clean --apply --yes >"$work/out$p" 2>"$work/err$p" </dev/null &
      eval "pid$p=$!"
    done
    local ids=()
    for p in 1 2; do
      local pid_var="pid$p" rc=0
      wait "${!pid_var}" || rc=$?
      case $rc in
        0 | 8)
          local id
          id=$(grep -A100000 '"historySaved": true' "$work/out$p" >/dev/null &&
            grep -o '"operationId": "[^"]*"' "$work/out$p" | head -n 1 | cut -d'"' -f4)
          if [[ -n "$id" ]]; then
            ids+=("$id")
            ran=$((ran + 1))
          elif grep -q '"cleanup": null' "$work/out$p"; then
            nothing=$((nothing + 1))  # the other apply had already taken every candidate
          else
            fail "round $r apply $p: exit $rc without a saved history record"
          fi
          ;;
        5)
          grep -q "another SorrelBay operation is already running" "$work/out$p" "$work/err$p" ||
            fail "round $r apply $p: exit 5 without the busy message"
          busy=$((busy + 1))
          ;;
        *) fail "round $r apply $p: exit $rc: $(head -c 400 "$work/err$p")" ;;
      esac
    done
    ((${#ids[@]} >= 1)) || fail "round $r: neither apply ran"
    if ! "$writer" history-list >"$work/now" 2>"$work/err"; then
      fail "round $r: history does not load: $(cat "$work/err")"
      continue
    fi
    # Exactly the new records on top of the known ones, in either order.
    local n=${#ids[@]}
    if ! tail -n +$((n + 1)) "$work/now" | head -n "$(wc -l <"$work/known")" | cmp -s - <(head -n $((100 - n)) "$work/known") ||
      [[ "$(head -n "$n" "$work/now" | sort)" != "$(printf '%s\n' "${ids[@]}" | sort)" ]]; then
      fail "round $r: history does not hold exactly the records of the applies that ran"
    fi
    cp "$work/now" "$work/known"
  done
  no_file_moved_aside "applies"
  echo "clean --apply: $rounds rounds of two at once: $ran ran, $busy refused as busy (exit 5)," \
    "$nothing found nothing left; history holds $(wc -l <"$work/known") record(s)"
}

writers_at_once history history-append
writers_at_once roots roots-add
applies_at_once
if ((failures != 0)); then
  echo "concurrent writers: $failures failure(s)"
  exit 1
fi
echo "concurrent writers: nothing lost"
