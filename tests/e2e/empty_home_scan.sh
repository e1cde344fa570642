#!/usr/bin/env bash
# A scan of an empty home: it leaves every file and folder of the home as it was, even with a
# rustup on the search path that makes its home when asked anything, and on linux it reports the
# Windows system items as not applicable rather than as items it could not inspect.
# Usage: tests/e2e/empty_home_scan.sh <program> [runner args...]
# Linux only: under Wine the Windows items exist, and the stand-in rustup is a shell script.
set -u
program=("$@")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/checks.sh"

if [ "$windows" = 1 ]; then
    skip "the Windows items exist under Wine, and the rustup stand-in is a shell script"
    finish_checks
fi

work=$(mktemp -d)
sandbox="$work/sandbox"
. "$here/lib/sandbox_env.sh"
trap 'rm -rf "$work"' EXIT
# The program keeps its own state (lock files, history) below XDG_DATA_HOME: put it beside the home,
# so that the home holds only what the user has.
export XDG_DATA_HOME="$sandbox/data" XDG_STATE_HOME="$sandbox/state" XDG_CACHE_HOME="$sandbox/cache"
export XDG_CONFIG_HOME="$sandbox/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"

# A rustup that, like the real one, creates its home (and its settings there) whatever it is asked.
mkdir -p "$work/bin"
cat >"$work/bin/rustup" <<'EOF'
#!/bin/sh
home=${RUSTUP_HOME:-$HOME/.rustup}
/bin/mkdir -p "$home" && printf 'version = "12"\n' >"$home/settings.toml"
echo "no installed toolchains"
EOF
chmod 755 "$work/bin/rustup"
scan() { env PATH="$work/bin" "${program[@]}" --format json --no-progress clean >"$1"; }

# Every entry of the home with its type, size, mode and modification time.
listing() { (cd "$HOME" && find . -printf '%p %y %s %m %T@\n' | LC_ALL=C sort); }

# row <json file> <rule id> -> "status available"
row() { py_json "$1" "[r['status'] + ' ' + str(r['available']).lower() for r in d['data']['rules'] if r['ruleId'] == '$2'][0]"; }

listing >"$work/before"
scan "$work/scan.json"
expect "scan exit" "$?" 0
listing >"$work/after"
check "the home is unchanged by the scan" cmp -s "$work/before" "$work/after"
check "rustup made no home" test ! -e "$HOME/.rustup"
expect "Rust toolchains row without a rustup home" "$(row "$work/scan.json" special.rust-toolchains)" \
    "notApplicable false"
windows_rows=$(py_json "$work/scan.json" \
    "sorted(set(r['status'] + ' ' + str(r['available']) for r in d['data']['rules'] if r['ruleId'].startswith('special.windows-')))")
expect "the seven Windows items" "$windows_rows" '["notApplicable False"]'
expect "Windows items counted" \
    "$(py_json "$work/scan.json" "len([r for r in d['data']['rules'] if r['ruleId'].startswith('special.windows-')])")" 7
human=$(env PATH="$work/bin" "${program[@]}" --no-progress clean 2>&1)
case "$human" in
    *"8 optional cleanup items could not be inspected"* | *"7 optional cleanup items could not be inspected"*)
        fail "the human report counts the Windows items as uninspected" ;;
    *) ok "the human report does not count the Windows items as uninspected" ;;
esac

# Where rustup has its home, it is asked.
mkdir -p "$HOME/.rustup"
scan "$work/scan-with-home.json"
expect "Rust toolchains row with a rustup home" "$(row "$work/scan-with-home.json" special.rust-toolchains)" \
    "clean true"
check "rustup was asked" test -e "$HOME/.rustup/settings.toml"

finish_checks
