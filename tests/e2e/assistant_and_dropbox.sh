#!/usr/bin/env bash
# Runs the built program over fixture homes holding the coding assistant's archived sessions and
# a Dropbox cache (with hostile variants of Dropbox's account file), and checks the scan rows and
# that an apply deletes exactly the candidates.
# Usage: tests/e2e/assistant_and_dropbox.sh [runner args...] <program>
#   linux:   tests/e2e/assistant_and_dropbox.sh build/linux/sorrelbay
#   windows: tests/e2e/assistant_and_dropbox.sh build/windows/sorrelbay.exe
# On windows the program runs under Wine with a prefix of its own inside a scratch directory, whose
# user profile holds the fixtures; the variants that need symbolic links run on linux only, since
# Wine follows them.
set -u
# The program is the last argument; a runner before it (scripts/wine-run <build-dir>) is replaced
# by this script's own prefix.
program=${!#}
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
finish() {
    # Wine's server must let go of the prefix before it can be removed.
    [ -d "$work/wineprefix" ] && WINEPREFIX="$work/wineprefix" wineserver -k >/dev/null 2>&1
    rm -rf "$work"
}
trap finish EXIT
failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
case "$program" in *.exe) windows=1 ;; *) windows=0 ;; esac

# Every folder variable points into the scratch directory, and the search path holds no tools, so
# no external cleaner (a real docker or rustup) can run.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state" XDG_RUNTIME_DIR="$work/run"
export USERPROFILE="$HOME" LOCALAPPDATA="$HOME/AppData/Local" APPDATA="$HOME/AppData/Roaming"
export TEMP="$work/tmp" TMP="$work/tmp" TMPDIR="$work/tmp"
unset SORRELBAY_LOG NO_COLOR CODEX_HOME
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" "$work/bin"
chmod 700 "$XDG_RUNTIME_DIR"

if [ "$windows" = 1 ]; then
    "$here/scripts/wine-run" "$work" cmd /c exit </dev/null >/dev/null 2>&1
    user=$(ls "$work/wineprefix/drive_c/users" | grep -vx Public | head -n 1)
    profile="$work/wineprefix/drive_c/users/$user"
    local_app_data="$profile/AppData/Local"
else
    profile="$HOME"
    local_app_data="$XDG_DATA_HOME"
fi
sessions="$profile/.codex/archived_sessions"
account="$profile/Dropbox"
cache="$account/.dropbox.cache"
info="$local_app_data/Dropbox/info.json"

run() {
    if [ "$windows" = 1 ]; then
        "$here/scripts/wine-run" "$work" "$program" "$@" </dev/null 2>/dev/null
    else
        env PATH="$work/bin" DOCKER_HOST=unix:///nonexistent "$program" "$@" </dev/null
    fi
}

# A fixture path as the program sees it, escaped for a JSON string.
json_path() {
    if [ "$windows" = 1 ]; then
        local rest=${1#"$work/wineprefix/drive_c/"}
        printf 'C:\\\\%s' "${rest//\//\\\\}"
    else
        printf '%s' "$1"
    fi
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

expect() {
    local what=$1 got=$2 want=$3
    [ "$got" = "$want" ] || fail "$what: '$got' (want '$want')"
}

sized() {
    mkdir -p "$(dirname "$1")"
    head -c "$2" /dev/zero >"$1"
}

# ---- the fixture home, scanned and applied ----
sized "$sessions/old-a.jsonl" 1000
sized "$sessions/old-b.JSONL" 500
sized "$sessions/recent.jsonl" 70
sized "$sessions/old-notes.json" 90
sized "$sessions/sub/old-inner.jsonl" 80
touch -d '40 days ago' "$sessions/old-a.jsonl" "$sessions/old-b.JSONL" "$sessions/old-notes.json" \
    "$sessions/sub/old-inner.jsonl"
if [ "$windows" = 0 ]; then
    sized "$work/outside.jsonl" 60
    ln -s "$work/outside.jsonl" "$sessions/old-link.jsonl"
    touch -h -d '40 days ago' "$work/outside.jsonl" "$sessions/old-link.jsonl"
fi

sized "$cache/entry-a/file-1" 4000
sized "$cache/entry-a/deep/file-2" 1000
sized "$cache/entry-b" 300
mkdir -p "$cache/empty"
sized "$account/Documents/keep.txt" 10
mkdir -p "$(dirname "$info")"
printf '{"personal":{"path":"%s","host":1}}' "$(json_path "$account")" >"$info"

run --format json --no-progress clean >"$work/scan.json" || fail "scan exit $?"
expect "sessions row" "$(row "$work/scan.json" special.codex-archived-sessions)" "found 1500 2 2 true"
expect "Dropbox row" "$(row "$work/scan.json" special.dropbox-cache)" "found 5300 3 2 true"

run --format json --no-progress clean --apply --yes --selection all >"$work/apply.json" || fail "apply exit $?"
expect "sessions apply" "$(action "$work/apply.json" special.codex-archived-sessions)" "completed 1500 2 0"
expect "Dropbox apply" "$(action "$work/apply.json" special.dropbox-cache)" "completed 5300 3 0"
for gone in "$sessions/old-a.jsonl" "$sessions/old-b.JSONL" "$cache/entry-a" "$cache/entry-b"; do
    [ -e "$gone" ] && fail "apply left $gone"
done
for kept in "$sessions/recent.jsonl" "$sessions/old-notes.json" "$sessions/sub/old-inner.jsonl" "$cache/empty" \
    "$account/Documents/keep.txt" "$info"; do
    [ -e "$kept" ] || fail "apply removed $kept"
done
if [ "$windows" = 0 ]; then
    [ -L "$sessions/old-link.jsonl" ] && [ -f "$work/outside.jsonl" ] || fail "apply removed a link or its target"
fi

# ---- hostile account files: the row is limited (or clean), and an apply deletes nothing ----
hostile() {
    local name=$1 want=$2 target="$profile/target"
    rm -rf "$account" "$target" "$profile/linked" "$profile/other" "$info" "$work/real-info.json"
    sized "$cache/entry" 700
    sized "$target/.dropbox.cache/entry" 700
    mkdir -p "$(dirname "$info")"
    case $name in
    link-file)
        printf '{"personal":{"path":"%s"}}' "$(json_path "$account")" >"$work/real-info.json"
        ln -s "$work/real-info.json" "$info"
        ;;
    linked-account)
        ln -s "$account" "$profile/linked"
        printf '{"personal":{"path":"%s"}}' "$(json_path "$profile/linked")" >"$info"
        ;;
    linked-cache)
        mkdir -p "$profile/other"
        ln -s "$target/.dropbox.cache" "$profile/other/.dropbox.cache"
        printf '{"personal":{"path":"%s"}}' "$(json_path "$profile/other")" >"$info"
        ;;
    parent-steps) printf '{"personal":{"path":"%s"}}' "$(json_path "$account/../Dropbox")" >"$info" ;;
    relative) printf '{"personal":{"path":"Dropbox"}}' >"$info" ;;
    oversized)
        printf '{"personal":{"path":"%s"}}' "$(json_path "$account")" >"$info"
        head -c 1048577 /dev/zero | tr '\0' ' ' >>"$info"
        ;;
    not-utf8) printf '{"personal":{"path":"%s\xff"}}' "$(json_path "$account")" >"$info" ;;
    not-a-cache-folder) printf '{"personal":{"path":"%s"}}' "$(json_path "$target/.dropbox.cache")" >"$info" ;;
    esac
    run --format json --no-progress clean >"$work/scan.json" || fail "[$name] scan exit $?"
    expect "[$name] Dropbox row" "$(row "$work/scan.json" special.dropbox-cache)" "$want"
    run --format json --no-progress clean --apply --yes --selection all >/dev/null
    [ -f "$cache/entry" ] && [ -f "$target/.dropbox.cache/entry" ] || fail "[$name] an apply deleted an entry"
}
if [ "$windows" = 0 ]; then
    hostile link-file "limited 0 0 0 false"
    hostile linked-account "limited 0 0 0 false"
    hostile linked-cache "limited 0 0 0 false"
fi
hostile parent-steps "limited 0 0 0 false"
hostile relative "limited 0 0 0 false"
hostile oversized "limited 0 0 0 false"
hostile not-utf8 "limited 0 0 0 false"
hostile not-a-cache-folder "clean 0 0 0 false"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
