#!/usr/bin/env bash
# A tree tens of thousands of levels deep in a cache root, cleaned by `clean --apply --yes
# --selection all` through each kind of matcher the linux catalog uses (all, olderThan,
# extensionIn, allOf of nameEquals and maxDepth): every candidate goes, and the peak memory stays
# flat (compared with the same command over a shallow home). Its speed against `rm -rf` is a
# benchmark (bench/deep_tree.sh), not a check: it depends on the machine.
# Usage: tests/e2e/deep_tree.sh <program> [runner args...]   (linux; skipped under Wine)
# SORRELBAY_E2E_DEPTH sets the depth (default 8000).
set -u
program=("$@")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/checks.sh"

if [ "$windows" = 1 ]; then
    skip "deep trees: the tree is built through directory descriptors and memory read from the kernel; a linux check"
    finish_checks
fi

# 8,000 levels keep the default run short while a path kept per level (memory in the square of
# the depth) would still exceed the allowance; SORRELBAY_E2E_DEPTH=20000 runs the full depth.
levels=${SORRELBAY_E2E_DEPTH:-8000}
work=$(mktemp -d)
sandbox="$work/sandbox"
. "$here/lib/sandbox_env.sh"
mkdir -p "$work/bin"
trap 'rm -rf "$work"' EXIT

# chain <top> <file name> <age in days>: a chain of $levels directories "d" below <top>, each
# holding one 100-byte file.
chain() { "$python" "$here/lib/deep_chain.py" build "$1" "$2" "$3" "$levels"; }

# measure: runs the apply; prints "<exit> <peak RSS in KiB>". The time-out only catches a hang.
measure() {
    "$python" - "$work/bin" "${program[@]}" <<'PY'
import os, resource, subprocess, sys
path, command = sys.argv[1], sys.argv[2:]
env = dict(os.environ, PATH=path)
try:
    code = subprocess.run(command + ["--format", "json", "--no-progress", "clean", "--apply", "--yes",
                                     "--selection", "all"], env=env, stdout=subprocess.DEVNULL, timeout=1800).returncode
except subprocess.TimeoutExpired:
    code = "hang"
print(code, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
}

# Shallow home first: the program's own baseline of memory.
mkdir -p "$XDG_CACHE_HOME/pip/shallow"
head -c 100 /dev/zero >"$XDG_CACHE_HOME/pip/shallow/f"
read -r base_rc base_kib < <(measure)
expect "baseline apply: exit" "$base_rc" 0
echo "     baseline apply ${base_kib} KiB"

# kind <label> <top of the chain> <file name> <age in days> [<file that must stay>]: the other
# files of the chain must be gone (for allOf: the one within two levels).
kind() {
    local label=$1 top=$2 name=$3 days=$4 kept=${5:-}
    chain "$top" "$name" "$days"
    local rc kib
    read -r rc kib < <(measure)
    echo "     $label: exit $rc, peak ${kib} KiB"
    if [ "$rc" = hang ]; then
        fail "$label: the apply did not end within 30 minutes"
        rm -rf "$top"
        return
    fi
    expect "$label: exit" "$rc" 0
    if [ -n "$kept" ]; then
        check "$label: the icon cache within two levels is gone" test ! -e "$top/$name"
        check "$label: the icon cache beyond two levels stays" test -f "$kept"
    else
        expect "$label: the deep tree's candidates are gone" "$(find "$top" -type f -print -quit 2>&1)" ""
    fi
    # Flat: a walk keeps a name per level; a path per level would need the square of the depth.
    local allowed=$((16384 + 4 * levels))
    check "$label: peak memory within $allowed KiB of the shallow run ($kib KiB vs $base_kib KiB)" \
        test $((kib - base_kib)) -le "$allowed"
    rm -rf "$top"
}

kind "all (pip)" "$XDG_CACHE_HOME/pip/deep" f 0
kind "olderThan (wine)" "$XDG_CACHE_HOME/wine/deep" f 30
kind "extensionIn (crash reports)" "$HOME/.mozilla/firefox/Crash Reports/pending/deep" report.dmp 0
# allOf(nameEquals, maxDepth 2): only the icon caches within two levels of the root go; the walk
# below must still end with flat memory.
kind "allOf (icon caches)" "$HOME/.icons/deep" icon-theme.cache 0 "$HOME/.icons/deep/d/icon-theme.cache"

finish_checks
