#!/usr/bin/env bash
# Every outcome of `sorrelbay clean` from the command line: the JSON and JSON-lines envelopes of
# the scan and the apply, the exit codes 0, 3, 4, 5, 6, 7 and 8 where they arise, the prompt
# through a pipe and at a terminal, a dry run's history record, and Ctrl-C during a scan.
# Usage: tests/e2e/clean_outcomes.sh <program> [runner args...]
# Under Wine the envelopes, the refusal without --yes and the dry run's history run; the rest
# needs a POSIX terminal, signals, file locks or attributes that Wine does not pass through.
set -u
program=("$@")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/checks.sh"

work=$(mktemp -d)
sandbox="$work/sandbox"
. "$here/lib/sandbox_env.sh"
mkdir -p "$work/bin"
cleanup() {
    chattr -R -i "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The search path holds no tools on linux, so no real docker or rustup runs.
run() {
    if [ "$windows" = 1 ]; then
        "${program[@]}" "$@"
    else
        env PATH="$work/bin" "${program[@]}" "$@"
    fi
}
blob() {
    mkdir -p "$(dirname "$1")"
    head -c "$2" /dev/zero >"$1"
}
drive() { "$python" "$here/lib/drive.py" "$@"; }

# One recommended candidate (thumbnails) and one that only "all" selects (pip).
if [ "$windows" = 1 ]; then
    users="$wine_prefix/drive_c/users"
    profile="$users/$(ls "$users" | grep -vx Public | head -n 1)"
    candidate="$profile/AppData/Local/CrashDumps/app.exe.1234.dmp"
    fill() { blob "$candidate" 4000; }
else
    candidate="$XDG_CACHE_HOME/pip/http/entry"
    fill() {
        blob "$XDG_CACHE_HOME/thumbnails/normal/t.png" 5000
        blob "$candidate" 4000
    }
fi
fill

# ---- envelopes ----
# envelope <file> <command> <data keys...>: the document's own keys and the data's keys.
envelope() {
    local file=$1 command=$2
    shift 2
    "$python" - "$file" "$command" "$@" <<'EOF'
import json, sys
file, command, keys = sys.argv[1], sys.argv[2], sys.argv[3:]
text = open(file, encoding="utf-8").read()
try:
    d = json.loads(text)
except ValueError as error:
    sys.exit(print("not JSON: %s: %r" % (error, text[:200])))
problems = []
if "data" not in d:
    sys.exit(print("no data: %r" % text[:300]))
if d.get("schemaVersion") != "1.0": problems.append("schemaVersion %r" % d.get("schemaVersion"))
if d.get("command") != command: problems.append("command %r" % d.get("command"))
lines = text.strip("\n").count("\n") + 1
if "type" in d:
    if d["type"] != "result" or lines != 1: problems.append("jsonl shape")
    if list(d) != ["command", "data", "schemaVersion", "type"]: problems.append("member order %s" % list(d))
elif list(d) != ["command", "data", "schemaVersion"]:
    problems.append("member order %s" % list(d))
missing = [k for k in keys if k not in d["data"]]
if missing: problems.append("data lacks %s" % missing)
print("; ".join(problems))
EOF
}
run --format json --no-progress clean >"$work/scan.json"
expect "json scan: exit" "$?" 0
expect "json scan: envelope" "$(envelope "$work/scan.json" clean.scan rules reclaimableBytes)" ""
run --format jsonl clean >"$work/scan.jsonl" 2>"$work/scan.progress"
expect "jsonl scan: exit" "$?" 0
expect "jsonl scan: envelope" "$(envelope "$work/scan.jsonl" clean.scan rules)" ""
check "jsonl scan: progress lines on standard error" grep -q '"type":"progress"' "$work/scan.progress"
apply_keys=(scan selection selectedRuleIds selectedBytes cleanup)
history=$(history_file)
records_before=0
[ -f "$history" ] && records_before=$(py_json "$history" "len(d['records'])")
run --format json --no-progress clean --apply --dry-run --selection all >"$work/dry.json"
expect "json dry run: exit" "$?" 0
expect "json dry run: envelope" "$(envelope "$work/dry.json" clean.apply "${apply_keys[@]}")" ""
expect "json dry run: dryRun and selection" \
    "$(py_json "$work/dry.json" "[d['data']['cleanup']['dryRun'], d['data']['selection']]")" '[true, "all"]'
check "dry run: the candidate is still there" test -f "$candidate"
expect "dry run: history.json gains one record, a dry run" \
    "$(py_json "$history" "[len(d['records']) - $records_before, d['records'][-1]['dryRun']]")" "[1, true]"
# The human dry run counts what it previewed in the unit of the selected-items line.
run --no-progress clean --apply --dry-run --selection all >"$work/dry.out" 2>"$work/dry.err"
expect "human dry run: exit" "$?" 0
selected_items=$(sed -n 's/^Selected \([0-9]*\) item(s), .*/\1/p' "$work/dry.err")
expect "human dry run: every selected item passed preflight" \
    "$(sed -n 's/^Dry run completed: .* selected, \([0-9]*\) item(s) passed preflight, .*/\1/p' "$work/dry.out")" \
    "${selected_items:-none}"
run --format jsonl --no-progress clean --apply --yes --selection all >"$work/apply.jsonl"
expect "jsonl apply: exit" "$?" 0
expect "jsonl apply: envelope" "$(envelope "$work/apply.jsonl" clean.apply "${apply_keys[@]}")" ""
expect "jsonl apply: the candidates are selected and freed" \
    "$(py_json "$work/apply.jsonl" "[d['data']['selectedBytes'] > 0, d['data']['cleanup']['releasedBytes'] == d['data']['selectedBytes'], d['data']['cleanup']['failedItemCount']]")" \
    "[true, true, 0]"
check "apply: the candidate is gone" test ! -e "$candidate"
run --format json --no-progress clean --apply --yes >"$work/nothing.json"
expect "nothing selected: exit" "$?" 0
expect "nothing selected: cleanup null, no ids, 0 bytes" \
    "$(py_json "$work/nothing.json" "[d['data']['cleanup'], d['data']['selectedRuleIds'], d['data']['selectedBytes']]")" \
    "[null, [], 0]"

# ---- exit 4: no confirmation possible ----
fill
run --no-progress clean --apply <<<"y" >"$work/pipe.out" 2>"$work/pipe.err"
expect "prompt through a pipe: exit 4" "$?" 4
check "prompt through a pipe: the refusal names --yes" \
    grep -qF "non-interactive cleanup requires --yes; use --dry-run to verify without changes" "$work/pipe.err"
check "prompt through a pipe: nothing deleted" test -f "$candidate"
run --format json --no-progress clean --apply </dev/null >"$work/json4.out"
expect "json without --yes: exit 4" "$?" 4
expect "json without --yes: error envelope" "$(py_json "$work/json4.out" "[list(d), d['error']['code']]")" \
    '[["error", "schemaVersion"], 4]'

if [ "$windows" = 1 ]; then
    skip "terminal prompt, Ctrl-C, operation lock (5), sealed standard error (6), undeletable file (8), unwritable data folder (3): need a POSIX terminal, signals, flock and chattr, which Wine does not pass through"
    finish_checks
fi

# ---- the prompt at a terminal ----
drive answer n -- env PATH="$work/bin" "${program[@]}" --no-progress clean --apply >"$work/no.out"
check "terminal, answer n: exit 7" grep -q '^exit=7$' "$work/no.out"
check "terminal, answer n: the cancel sentence" grep -qF "Cleanup cancelled. No files changed." "$work/no.out"
check "terminal, answer n: nothing deleted" test -f "$candidate"
drive answer " Yes " -- env PATH="$work/bin" "${program[@]}" --no-progress clean --apply --selection all >"$work/yes.out"
check "terminal, answer Yes: exit 0" grep -q '^exit=0$' "$work/yes.out"
check "terminal, answer Yes: the 'all' question" \
    grep -qF "Apply all selectable items, including items that require review" "$work/yes.out"
check "terminal, answer Yes: deleted" test ! -e "$candidate"

# ---- exit 6: standard error refuses the prompt (permission denied) ----
fill
drive sealed-stderr -- env PATH="$work/bin" "${program[@]}" --no-progress clean --apply >"$work/sealed.out"
check "prompt write refused: exit 6" grep -q '^exit=6$' "$work/sealed.out"
check "prompt write refused: nothing deleted" test -f "$candidate"

# ---- exit 5: another process holds the operation lock ----
runtime="$XDG_DATA_HOME/app.sorrelbay.desktop/runtime"
mkdir -p "$runtime"
"$python" -c 'import fcntl, os, sys, time
lock = open(sys.argv[1], "a")
fcntl.flock(lock, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
time.sleep(900)' "$runtime/operation-kind-cleanup_scan.lock" "$work/held" &
holder=$!
for _ in $(seq 3000); do [ -e "$work/held" ] && break; sleep 0.1; done
run --format json --no-progress clean >"$work/busy.json"
expect "scan while another process holds the lock: exit 5" "$?" 5
check "busy: the message says so" grep -qF "another SorrelBay operation is already running" "$work/busy.json"
kill "$holder"
wait "$holder" 2>/dev/null

# ---- exit 8: a file in a cache that even the superuser cannot delete ----
immutable="$XDG_CACHE_HOME/pip/http/immutable"
blob "$immutable" 300
if chattr +i "$immutable" 2>/dev/null; then
    run --format json --no-progress clean --apply --yes --selection all >"$work/failed.json"
    expect "an undeletable file: exit 8" "$?" 8
    check "an undeletable file: counted as failed" \
        test "$(py_json "$work/failed.json" "d['data']['cleanup']['failedItemCount']")" -ge 1
    check "an undeletable file: still there" test -f "$immutable"
    chattr -i "$immutable"
else
    skip "exit 8: this file system refuses the immutable attribute"
fi

# ---- exit 8: a directory of the user's named like a deletion staging directory, in a cache ----
mine="$XDG_CACHE_HOME/pip/.sorrelbay-delete-1-1"
blob "$mine/notes" 200
blob "$XDG_CACHE_HOME/pip/http/next" 300
run --format json --no-progress clean --apply --yes --selection all >"$work/kept.json" 2>"$work/kept.err"
expect "a staging-named directory in a cache: exit 8" "$?" 8
expect "a staging-named directory in a cache: the cache rule is partial, one failed item" \
    "$(py_json "$work/kept.json" "' '.join(str(a[k]) for a in d['data']['cleanup']['actions']
        if a['ruleId'] == 'app.pip-cache' for k in ('status', 'failedItemCount'))")" "partial 1"
check "a staging-named directory in a cache: kept with what it holds" test -f "$mine/notes"
check "a staging-named directory in a cache: the rest of the cache is gone" test ! -e "$XDG_CACHE_HOME/pip/http/next"
rm -rf "$mine"

# ---- exit 3: the data folder cannot be written ----
rm -rf "$XDG_DATA_HOME"
mkdir -p "$XDG_DATA_HOME"
if chattr +i "$XDG_DATA_HOME" 2>/dev/null; then
    run --no-progress clean >"$work/storage.out" 2>"$work/storage.err"
    expect "unwritable data folder: exit 3" "$?" 3
    check "unwritable data folder: one error line" grep -q "^SorrelBay CLI failed: " "$work/storage.err"
    run --format json --no-progress clean >"$work/storage.json"
    expect "unwritable data folder, json: error envelope with code 3" \
        "$(py_json "$work/storage.json" "d['error']['code']")" 3
    chattr -i "$XDG_DATA_HOME"
else
    skip "exit 3: this file system refuses the immutable attribute"
fi

# ---- Ctrl-C during a scan of a large tree ----
"$python" - "$XDG_CACHE_HOME/pip/many" <<'EOF'
import os, sys
root = sys.argv[1]
for d in range(300):
    path = os.path.join(root, "d%03d" % d)
    os.makedirs(path)
    for f in range(200):
        os.close(os.open(os.path.join(path, "f%03d" % f), os.O_CREAT | os.O_WRONLY, 0o644))
EOF
drive interrupt 20 -- env PATH="$work/bin" "${program[@]}" --format jsonl clean >"$work/interrupt.out"
check "Ctrl-C during a scan: exit 7" grep -q '^exit=7$' "$work/interrupt.out"
check "Ctrl-C during a scan: the cancelled error" grep -q '"code":7' "$work/interrupt.out"

finish_checks
