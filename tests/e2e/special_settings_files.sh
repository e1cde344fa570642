#!/usr/bin/env bash
# A settings file of the user's that is a FIFO never makes the program wait for a writer: with
# ~/.config/user-dirs.dirs a FIFO, a scan that checks an AI model store's root against the
# protected places and an apply that checks every rule root both end as usual.
# Usage: tests/e2e/special_settings_files.sh <program> [runner args...]
# Linux only: the windows build reads no XDG file.
set -u
program=("$@")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/checks.sh"

if [ "$windows" = 1 ]; then
    skip "the XDG user-dirs file is read by the linux build only"
    finish_checks
fi

work=$(mktemp -d)
sandbox="$work/sandbox"
. "$here/lib/sandbox_env.sh"
mkdir -p "$work/bin"
trap 'rm -rf "$work"' EXIT

blob() {
    mkdir -p "$(dirname "$1")"
    head -c "$2" /dev/zero >"$1"
}
mkdir -p "$XDG_CONFIG_HOME"
mkfifo "$XDG_CONFIG_HOME/user-dirs.dirs"
# A model store named by the environment is held to the rule roots' protection during the scan.
export HF_HUB_CACHE="$HOME/models/hub"
blob "$HF_HUB_CACHE/models--a/weights" 3000
blob "$XDG_CACHE_HOME/thumbnails/normal/t.png" 5000

# bounded <name> <args...>: runs the program, which is killed only if it hangs (no speed bound).
bounded() {
    local name=$1
    shift
    timeout --kill-after=10 300 env PATH="$work/bin" "${program[@]}" "$@" >"$work/$name.out" 2>"$work/$name.err"
}

bounded scan --format json --no-progress clean
expect "scan with a FIFO user-dirs file: exit" "$?" 0
expect "scan: the model store is measured" \
    "$(py_json "$work/scan.out" "[r['bytes'] for r in d['data']['rules'] if r['ruleId'] == 'special.ai-model-hugging-face']")" \
    "[3000]"
bounded apply --format json --no-progress clean --apply --yes --selection all
expect "apply with a FIFO user-dirs file: exit" "$?" 0
expect "apply: nothing failed" "$(py_json "$work/apply.out" "d['data']['cleanup']['failedItemCount']")" 0
check "apply: the thumbnail is gone" test ! -e "$XDG_CACHE_HOME/thumbnails/normal/t.png"
check "the FIFO is left as it was" test -p "$XDG_CONFIG_HOME/user-dirs.dirs"
finish_checks
