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

# Placeholder until the clean command exists: an error report in the chosen format.
check 3 '{"error":{"code":3,"message":"the clean command is not available yet"},"schemaVersion":"1.0"}' -empty -- --format json clean
check 3 '"schemaVersion":"1.0","type":"error"}' -empty -- clean --format jsonl
check 3 -empty "SorrelBay CLI failed: the clean command is not available yet" -- clean

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
