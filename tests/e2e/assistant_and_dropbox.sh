#!/usr/bin/env bash
# Runs the built program over fixture homes holding the coding assistant's archived sessions and
# a Dropbox cache (with hostile variants of Dropbox's account file), and checks the scan rows and
# that an apply deletes exactly the candidates. Linux build only: the fixtures need real symlinks
# and file times set from the shell.
# Usage: tests/e2e/assistant_and_dropbox.sh build/linux/sorrelbay
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# A fresh sandbox: every folder variable points into it, and the search path holds no tools, so
# no external cleaner (a real docker or rustup) can run.
new_sandbox() {
    sandbox="$work/$1"
    export HOME="$sandbox/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
    export XDG_STATE_HOME="$HOME/.local/state" XDG_RUNTIME_DIR="$sandbox/run"
    export USERPROFILE="$HOME" LOCALAPPDATA="$HOME/AppData/Local" APPDATA="$HOME/AppData/Roaming"
    export TEMP="$sandbox/tmp" TMP="$sandbox/tmp" TMPDIR="$sandbox/tmp"
    unset SORRELBAY_LOG NO_COLOR CODEX_HOME
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" "$sandbox/bin"
    chmod 700 "$XDG_RUNTIME_DIR"
    sessions="$HOME/.codex/archived_sessions"
    account="$sandbox/Dropbox"
    cache="$account/.dropbox.cache"
    info="$XDG_DATA_HOME/Dropbox/info.json"
}

run() {
    env PATH="$sandbox/bin" DOCKER_HOST=unix:///nonexistent "$program" "$@" </dev/null
}

# row <json file> <rule id> -> "status bytes fileCount sourceCount selectable"
row() {
    python3 - "$1" "$2" <<'EOF'
import json, sys
document = json.load(open(sys.argv[1]))
for rule in document["data"]["rules"]:
    if rule["ruleId"] == sys.argv[2]:
        print(rule["status"], rule["bytes"], rule["fileCount"], rule["sourceCount"], str(rule["selectable"]).lower())
EOF
}

# action <json file> <rule id> -> "status releasedBytes affectedItemCount failedItemCount"
action() {
    python3 - "$1" "$2" <<'EOF'
import json, sys
document = json.load(open(sys.argv[1]))
for result in document["data"]["cleanup"]["actions"]:
    if result["ruleId"] == sys.argv[2]:
        print(result["status"], result["releasedBytes"], result["affectedItemCount"], result["failedItemCount"])
EOF
}

expect_row() {
    local file=$1 rule=$2 want=$3 got
    got=$(row "$file" "$rule")
    [ "$got" = "$want" ] || fail "[$sandbox] $rule row: '$got' (want '$want')"
}

sized() {
    mkdir -p "$(dirname "$1")"
    head -c "$2" /dev/zero >"$1"
}

# ---- the fixture home, scanned and applied ----
new_sandbox main
sized "$sessions/old-a.jsonl" 1000
sized "$sessions/old-b.JSONL" 500
sized "$sessions/recent.jsonl" 70
sized "$sessions/old-notes.json" 90
sized "$sessions/sub/old-inner.jsonl" 80
sized "$sandbox/outside.jsonl" 60
ln -s "$sandbox/outside.jsonl" "$sessions/old-link.jsonl"
touch -d '40 days ago' "$sessions/old-a.jsonl" "$sessions/old-b.JSONL" "$sessions/old-notes.json" \
    "$sessions/sub/old-inner.jsonl" "$sandbox/outside.jsonl"
touch -h -d '40 days ago' "$sessions/old-link.jsonl"

sized "$cache/entry-a/file-1" 4000
sized "$cache/entry-a/deep/file-2" 1000
sized "$cache/entry-b" 300
mkdir -p "$cache/empty"
sized "$account/Documents/keep.txt" 10
mkdir -p "$(dirname "$info")"
echo "{\"personal\":{\"path\":\"$account\",\"host\":1}}" >"$info"

run --format json --no-progress clean >"$sandbox/scan.json" || fail "scan exit $?"
expect_row "$sandbox/scan.json" special.codex-archived-sessions "found 1500 2 2 true"
expect_row "$sandbox/scan.json" special.dropbox-cache "found 5300 3 2 true"

run --format json --no-progress clean --apply --yes --selection all >"$sandbox/apply.json" || fail "apply exit $?"
got=$(action "$sandbox/apply.json" special.codex-archived-sessions)
[ "$got" = "completed 1500 2 0" ] || fail "sessions apply: '$got'"
got=$(action "$sandbox/apply.json" special.dropbox-cache)
[ "$got" = "completed 5300 3 0" ] || fail "Dropbox apply: '$got'"
for gone in "$sessions/old-a.jsonl" "$sessions/old-b.JSONL" "$cache/entry-a" "$cache/entry-b"; do
    [ -e "$gone" ] && fail "apply left $gone"
done
for kept in "$sessions/recent.jsonl" "$sessions/old-notes.json" "$sessions/sub/old-inner.jsonl" \
    "$sandbox/outside.jsonl" "$cache/empty" "$account/Documents/keep.txt" "$info"; do
    [ -e "$kept" ] || fail "apply removed $kept"
done
[ -L "$sessions/old-link.jsonl" ] || fail "apply removed the link $sessions/old-link.jsonl"

# ---- hostile account files: the row is limited or not applicable, and an apply deletes nothing ----
hostile() {
    local name=$1 want=$2
    new_sandbox "$name"
    sized "$cache/entry" 700
    sized "$sandbox/target/.dropbox.cache/entry" 700
    mkdir -p "$(dirname "$info")"
    case $name in
    link-file)
        echo "{\"personal\":{\"path\":\"$account\"}}" >"$sandbox/real-info.json"
        ln -s "$sandbox/real-info.json" "$info"
        ;;
    linked-account)
        ln -s "$account" "$sandbox/linked"
        echo "{\"personal\":{\"path\":\"$sandbox/linked\"}}" >"$info"
        ;;
    linked-cache)
        mkdir -p "$sandbox/other"
        ln -s "$sandbox/target/.dropbox.cache" "$sandbox/other/.dropbox.cache"
        echo "{\"personal\":{\"path\":\"$sandbox/other\"}}" >"$info"
        ;;
    parent-steps) echo "{\"personal\":{\"path\":\"$account/../Dropbox\"}}" >"$info" ;;
    relative) echo '{"personal":{"path":"Dropbox"}}' >"$info" ;;
    oversized)
        echo "{\"personal\":{\"path\":\"$account\"}}" >"$info"
        head -c 1048577 /dev/zero | tr '\0' ' ' >>"$info"
        ;;
    not-utf8) printf '{"personal":{"path":"%s\xff"}}' "$account" >"$info" ;;
    no-cache-folder) echo "{\"personal\":{\"path\":\"$sandbox/target/.dropbox.cache\"}}" >"$info" ;;
    esac
    run --format json --no-progress clean >"$sandbox/scan.json" || fail "[$name] scan exit $?"
    expect_row "$sandbox/scan.json" special.dropbox-cache "$want"
    run --format json --no-progress clean --apply --yes --selection all >/dev/null
    [ -f "$cache/entry" ] && [ -f "$sandbox/target/.dropbox.cache/entry" ] || fail "[$name] an apply deleted an entry"
}
hostile link-file "limited 0 0 0 false"
hostile linked-account "limited 0 0 0 false"
hostile linked-cache "limited 0 0 0 false"
hostile parent-steps "limited 0 0 0 false"
hostile relative "limited 0 0 0 false"
hostile oversized "limited 0 0 0 false"
hostile not-utf8 "limited 0 0 0 false"
hostile no-cache-folder "clean 0 0 0 false"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
