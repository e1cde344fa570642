#!/usr/bin/env bash
# Runs the built program over a table of command lines and checks exit codes, streams and key
# tokens (never whole help texts).
# Usage: tests/e2e/command_line.sh <program> [runner args...]
#   linux:   tests/e2e/command_line.sh build/linux/sorrelbay
#   windows: scripts/wine-session build/windows tests/e2e/command_line.sh \
#              scripts/wine-run build/windows build/windows/sorrelbay.exe
set -u
program=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Every run sees a sandbox, never the real user's folders. (The Wine runner puts HOME into the
# build tree, and Wine sets the Windows folder variables from its own prefix there.)
sandbox="$work/sandbox"
export HOME="$sandbox/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state" XDG_RUNTIME_DIR="$sandbox/run"
export USERPROFILE="$HOME" LOCALAPPDATA="$HOME/AppData/Local" APPDATA="$HOME/AppData/Roaming"
export TEMP="$sandbox/tmp" TMP="$sandbox/tmp" TMPDIR="$sandbox/tmp"
unset SORRELBAY_LOG NO_COLOR
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
case "${program[*]}" in *.exe*) windows=1 ;; *) windows=0 ;; esac
# Wine itself may note things on standard error.
quiet_stderr=-empty
[ "$windows" = 1 ] && quiet_stderr=""

# check <expected exit> <stdout tokens|-empty> <stderr tokens|-empty> -- <args...>
# Tokens are separated by "|".
check() {
    local want_rc=$1 want_out=$2 want_err=$3
    shift 4
    "${program[@]}" "$@" >"$work/out" 2>"$work/err" </dev/null
    local rc=$? problems=""
    [ "$rc" = "$want_rc" ] || problems+=" exit=$rc (want $want_rc)"
    local stream file tokens token
    for stream in out err; do
        file="$work/$stream"
        if [ "$stream" = out ]; then tokens=$want_out; else tokens=$want_err; fi
        if [ "$tokens" = "-empty" ]; then
            [ -s "$file" ] && problems+=" std$stream not empty"
            continue
        fi
        IFS='|' read -r -a list <<<"$tokens"
        for token in "${list[@]}"; do
            [ -z "$token" ] && continue
            grep -qF -- "$token" "$file" || problems+=" std$stream lacks '$token'"
        done
    done
    if [ -n "$problems" ]; then
        echo "FAIL [$*]:$problems"
        # What the program said, so a failure far away can be read without a rerun.
        sed -n '1,12s/^/     err| /p' "$work/err"
        failures=$((failures + 1))
    else
        echo "ok   [$*]"
    fi
}

check 0 "sorrelbay 1.1.4" -empty -- -V
check 0 "sorrelbay 1.1.4" -empty -- --version
check 2 -empty "--version" -- clean --version
check 2 -empty "Safely inspect and reclaim disk space" --
check 2 -empty "subcommand|clean" -- --format json
check 2 -empty "--yes|--apply" -- clean --yes
check 2 -empty "--dry-run|--apply" -- clean --dry-run
check 2 -empty "--selection|--apply" -- clean --selection all
check 2 -empty "--apply" -- clean --apply --apply
check 2 -empty "--apply" -- clean --apply=true
check 2 -empty "human, json, jsonl|'json'" -- --format jsno clean
check 2 -empty "'jsonl'" -- --format jsonlines clean
check 2 -empty "human, json, jsonl" -- --format JSON clean
check 2 -empty "auto, always, never" -- --color none clean
check 0 "Scan cleanup candidates|sorrelbay clean --apply --dry-run --yes" -empty -- help clean
check 0 "Required with \`--apply\` when stdin is not an interactive terminal." -empty -- clean --help
check 0 "Choose which cleanup candidates to apply [possible values" -empty -- clean -h

# The scan, in each format.
check 0 "No files changed." "" -- clean
check 0 "No files changed." "$quiet_stderr" -- clean --no-progress
check 0 '"command": "clean.scan"|"schemaVersion": "1.0"' '"type":"progress"' -- --format json clean
check 0 '"command":"clean.scan"|"type":"result"' "" -- clean --format jsonl --no-progress

if [ "$windows" = 0 ]; then
    # One recommended candidate: the thumbnail cache.
    thumbnail="$XDG_CACHE_HOME/thumbnails/normal/0123.png"
    mkdir -p "$(dirname "$thumbnail")"
    head -c 5000 /dev/zero >"$thumbnail"
    refusal="non-interactive cleanup requires --yes; use --dry-run to verify without changes"
    check 4 "{\"error\":{\"code\":4,\"message\":\"$refusal\"},\"schemaVersion\":\"1.0\"}" -empty -- \
        --format json --no-progress clean --apply
    check 4 "Thumbnail Cache|4.88 KB recommended" \
        "Selected 1 item(s), 4.88 KB using the recommended selection.|$refusal" -- --no-progress clean --apply
    check 0 '"dryRun": true|"selectedRuleIds": [|"system.thumbnail-cache"' "" -- \
        --format json --no-progress clean --apply --dry-run
    [ -f "$thumbnail" ] || { echo "FAIL a refused apply or a dry run deleted $thumbnail"; failures=$((failures + 1)); }
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
