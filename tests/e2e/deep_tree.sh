#!/usr/bin/env bash
# A tree tens of thousands of levels deep in a cache root, cleaned by `clean --apply --yes
# --selection all` through each kind of matcher the linux catalog uses (all, olderThan,
# extensionIn, allOf of nameEquals and maxDepth): the peak memory stays flat (compared with the
# same command over a shallow home) and the time stays close to `rm -rf` of a copy.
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
# The careful matchers stage every deleted entry by a rename into a directory beside it, and a
# rename deep in a tree costs the kernel time in proportion to the depth, so their time grows
# faster than rm -rf's: within the check at 8,000 levels, about 4-7x at 20,000 (beyond it); the
# system calls and work per entry of the program itself do not grow with the depth. The time of
# those renames alone is printed beside rm -rf's.
work=$(mktemp -d)
sandbox="$work/sandbox"
. "$here/lib/sandbox_env.sh"
mkdir -p "$work/bin"
trap 'rm -rf "$work"' EXIT

# chain <top> <file name> <age in days>: a chain of $depth directories "d" below <top>, each
# holding one 100-byte file, built relative to an open directory (no path grows with the depth).
chain() {
    "$python" - "$1" "$2" "$3" "${depth:-$levels}" <<'EOF'
import os, sys, time
top, name, days, levels = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
stamp = time.time() - days * 86400
os.makedirs(top, exist_ok=True)
fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
for _ in range(levels):
    f = os.open(name, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=fd)
    os.write(f, b"x" * 100)
    os.close(f)
    os.mkdir("d", dir_fd=fd)
    os.utime(name, (stamp, stamp), dir_fd=fd)
    os.utime("d", (stamp, stamp), dir_fd=fd)
    below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
    os.close(fd)
    fd = below
os.close(fd)
EOF
}

# measure <label>: runs the apply; prints "<exit> <seconds> <peak RSS in KiB>".
measure() {
    "$python" - "$work/bin" "${program[@]}" <<'EOF'
import os, resource, subprocess, sys, time
path, command = sys.argv[1], sys.argv[2:]
env = dict(os.environ, PATH=path)
start = time.monotonic()
try:
    code = subprocess.run(command + ["--format", "json", "--no-progress", "clean", "--apply", "--yes",
                                     "--selection", "all"], env=env, stdout=subprocess.DEVNULL, timeout=90).returncode
except subprocess.TimeoutExpired:
    code = "timeout"
elapsed = time.monotonic() - start
print(code, "%.2f" % elapsed, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
EOF
}

# Shallow home first: the program's own baseline of time and memory.
mkdir -p "$XDG_CACHE_HOME/pip/shallow"
head -c 100 /dev/zero >"$XDG_CACHE_HOME/pip/shallow/f"
read -r base_rc base_s base_kib < <(measure)
expect "baseline apply: exit" "$base_rc" 0

# rm -rf of a copy of one chain, for the time comparison.
chain "$work/copy" f 0
start=$(date +%s%N)
rm -rf "$work/copy"
rm_s=$(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')
# The renames alone that staging needs (each file, then each directory on the way back up, moved
# into a fresh directory beside it and removed there), over another copy, for the report: the
# kernel's time per rename grows with the depth, and no walk can avoid it.
chain "$work/copy" f 0
start=$(date +%s%N)
"$python" - "$work/copy" "$levels" <<'EOF'
import os, sys
top, levels = sys.argv[1], int(sys.argv[2])
def staged(fd, name, directory):
    os.mkdir("s", dir_fd=fd)
    os.rename(name, "s/t", src_dir_fd=fd, dst_dir_fd=fd)
    if directory:
        os.rmdir("s/t", dir_fd=fd)
    else:
        os.unlink("s/t", dir_fd=fd)
    os.rmdir("s", dir_fd=fd)
fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
for _ in range(levels):
    staged(fd, "f", False)
    below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
    os.close(fd)
    fd = below
for _ in range(levels):
    above = os.open("..", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
    os.close(fd)
    fd = above
    staged(fd, "d", True)
os.close(fd)
EOF
staging_s=$(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')
rm -rf "$work/copy"
echo "     baseline apply ${base_s} s, ${base_kib} KiB; rm -rf of a copy ${rm_s} s; its staging renames alone ${staging_s} s"

# kind <label> <top of the chain> <file name> <age in days> [<file that must stay>]: the other
# files of the chain must be gone (for allOf: the one within two levels).
kind() {
    local label=$1 top=$2 name=$3 days=$4 kept=${5:-} depth=$levels
    chain "$top" "$name" "$days"
    local rc s kib
    read -r rc s kib < <(measure)
    echo "     $label: exit $rc, ${s} s, peak ${kib} KiB"
    if [ "$rc" = timeout ]; then
        fail "$label: the apply did not finish within 90 s"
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
    local allowed=$((16384 + 4 * depth))
    check "$label: peak memory within $allowed KiB of the shallow run ($kib KiB vs $base_kib KiB)" \
        test $((kib - base_kib)) -le "$allowed"
    check "$label: time close to rm -rf (${s} s, baseline ${base_s} s, rm -rf ${rm_s} s, staging renames ${staging_s} s)" \
        awk -v s="$s" -v b="$base_s" -v r="$rm_s" 'BEGIN { exit !(s - b <= 4 * r + 2) }'
    rm -rf "$top"
}

kind "all (pip)" "$XDG_CACHE_HOME/pip/deep" f 0
kind "olderThan (wine)" "$XDG_CACHE_HOME/wine/deep" f 30
kind "extensionIn (crash reports)" "$HOME/.mozilla/firefox/Crash Reports/pending/deep" report.dmp 0
# allOf(nameEquals, maxDepth 2): only the icon caches within two levels of the root go; the walk
# below must still end with flat memory.
kind "allOf (icon caches)" "$HOME/.icons/deep" icon-theme.cache 0 "$HOME/.icons/deep/d/icon-theme.cache"

finish_checks
