#!/usr/bin/env bash
# Hostile cache folders, cleaned from the command line: links to data outside (to a directory, to a
# file, nested, an ancestor of a root), mounts below a root (bind and tmpfs), a FIFO and a socket,
# names with control characters and bytes that are not UTF-8, an unreadable directory, and
# directories swapped for links between the scan and the apply and while the apply runs. After
# `clean --apply --yes --selection all` every byte outside the candidates is intact (checksums
# before and after), the candidates are gone, and the report counts what it left.
# Usage: tests/e2e/link_safety.sh <program> [runner args...]
# Under Wine, which shows unix symbolic links as plain entries, only links run: to files and to
# directories, absolute and relative, inside a cache root and inside a project's build output.
# The script runs itself in a private mount namespace when it may, so its mounts end with it.
set -u
if [ -z "${SORRELBAY_E2E_MOUNT_NS:-}" ] && unshare -m --propagation private true 2>/dev/null; then
    SORRELBAY_E2E_MOUNT_NS=1 exec unshare -m --propagation private -- bash "$0" "$@"
fi
program=("$@")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/checks.sh"

if [ "$windows" = 1 ]; then
    # Unix links made on the unix side, which Wine shows as plain entries (a link to a file as that
    # file everywhere, a link to a directory as a plain directory once opened): links to files and
    # to directories, absolute and relative, inside npm's cache in the prefix's local application
    # data and inside a node project's node_modules in the prefix's home. The scan counts none of
    # the bytes they lead to; the apply deletes the cache files and leaves the links and every
    # byte they lead to.
    work=$(mktemp -d)
    users="$wine_prefix/drive_c/users"
    profile="$users/$(ls "$users" | grep -vx Public | head -n 1)"
    npm="$profile/AppData/Local/npm-cache"
    project="$profile/code/app"
    trap 'rm -rf "$work" "$npm" "$profile/code"' EXIT
    outside="$work/outside"
    for f in a sub/b sub/deeper/c file-1 file-2 file-3 file-4; do
        mkdir -p "$(dirname "$outside/$f")"
        head -c 3000 /dev/urandom >"$outside/$f"
    done
    for i in $(seq 1 15); do
        mkdir -p "$npm/_cacache/content-v2/sha512/$i" "$npm/_cacache/index-v5/$i"
        head -c 1000 /dev/urandom >"$npm/_cacache/content-v2/sha512/$i/blob"
        head -c 100 /dev/urandom >"$npm/_cacache/index-v5/$i/entry"
    done
    mkdir -p "$project/node_modules/pkg/lib"
    echo '{"name": "app"}' >"$project/package.json"
    head -c 2500 /dev/urandom >"$project/node_modules/pkg/index.js"
    head -c 500 /dev/urandom >"$project/node_modules/pkg/lib/util.js"
    # relink <target> <link>: a relative link from the link's folder to the target.
    relink() {
        ln -s "$("$python" -c 'import os, sys; print(os.path.relpath(sys.argv[1], os.path.dirname(sys.argv[2])))' \
            "$1" "$2")" "$2"
    }
    ln -s "$outside" "$npm/_cacache/linked"
    ln -s "$outside/file-1" "$npm/_cacache/content-v2/sha512/3/abs-file-link"
    relink "$outside/file-2" "$npm/_cacache/index-v5/7/rel-file-link"
    ln -s "$outside/sub" "$project/node_modules/abs-dir-link"
    relink "$outside/sub/deeper" "$project/node_modules/pkg/rel-dir-link"
    ln -s "$outside/file-3" "$project/node_modules/pkg/abs-file-link"
    relink "$outside/file-4" "$project/node_modules/pkg/lib/rel-file-link"
    links=("$npm/_cacache/linked" "$npm/_cacache/content-v2/sha512/3/abs-file-link"
        "$npm/_cacache/index-v5/7/rel-file-link" "$project/node_modules/abs-dir-link"
        "$project/node_modules/pkg/rel-dir-link" "$project/node_modules/pkg/abs-file-link"
        "$project/node_modules/pkg/lib/rel-file-link")
    "$python" "$here/lib/tree_manifest.py" record "$work/outside.manifest" "$outside" >/dev/null
    "$python" "$here/lib/tree_manifest.py" record "$work/project.manifest" "$project" \
        --skip "$project/node_modules" >/dev/null
    npm_action() {
        py_json "$1" "' '.join(str(a[k]) for a in d['data']['cleanup']['actions'] if a['ruleId'] == 'dev.npm-cache'
            for k in ('status', 'releasedBytes', 'affectedItemCount', 'failedItemCount'))"
    }
    # row_bytes <json> <rule id>: the bytes the scan found for the rule.
    row_bytes() { py_json "$1" "sum(r['bytes'] for r in d['data']['rules'] if r['ruleId'] == '$2')"; }
    "${program[@]}" --format json --no-progress clean >"$work/scan.json"
    expect "wine: scan exit" "$?" 0
    expect "wine: npm: the scan counts the cache files only, no byte a link leads to" \
        "$(row_bytes "$work/scan.json" dev.npm-cache)" 16500
    expect "wine: node_modules: the scan counts its own files only, no byte a link leads to" \
        "$(row_bytes "$work/scan.json" project.node-build-artifacts)" 3000

    "${program[@]}" --format json --no-progress clean --apply --yes --selection all >"$work/apply.json"
    expect "wine: apply exit: links were left, so 8" "$?" 8
    check "wine: every byte the links lead to is intact" \
        "$python" "$here/lib/tree_manifest.py" check "$work/outside.manifest"
    check "wine: the project's own files are intact" \
        "$python" "$here/lib/tree_manifest.py" check "$work/project.manifest"
    for link in "${links[@]}"; do
        check "wine: the link ${link#"$profile"/} was left" test -L "$link"
    done
    read -r status released affected failed <<<"$(npm_action "$work/apply.json")"
    check "wine: npm: the links are failed items ($status, $failed failed)" test "$status" = partial -a "$failed" -ge 1
    check "wine: npm: only cache files were counted ($affected item(s), $released bytes)" \
        test "$affected" -le 30 -a "$released" -le 16500
    project_outcome=$(py_json "$work/apply.json" "' '.join(a['status'] + ' ' + str(a['failedItemCount'])
        for a in d['data']['cleanup']['actions'] if a['ruleId'] == 'project.node-build-artifacts')")
    check "wine: node_modules: holding links, it is a failed item ($project_outcome)" \
        test -n "$project_outcome" -a "${project_outcome#completed}" = "$project_outcome" \
        -a "${project_outcome##* }" -ge 1
    # Where a deletion met a link depends on the listing order; what lay after it stayed, and goes
    # with the next applies, which meet the links first.
    for again in 1 2 3; do
        [ "$(find "$npm" -type f | wc -l)" -eq 0 ] && break
        "${program[@]}" --format json --no-progress clean --apply --yes --selection all >"$work/again.json"
        check "wine: apply $again more keeps every byte the links lead to intact" \
            "$python" "$here/lib/tree_manifest.py" check "$work/outside.manifest"
    done
    expect "wine: every cache file is gone" "$(find "$npm" -type f | wc -l)" 0
    for link in "${links[@]}"; do
        check "wine: the link ${link#"$profile"/} is still there" test -L "$link"
    done
    skip "mounts, FIFOs and sockets: Wine cannot make them"
    finish_checks
fi

work=$(mktemp -d)
sandbox="$work/sandbox"
. "$here/lib/sandbox_env.sh"
outside="$work/outside"
mkdir -p "$work/bin" "$outside"
cleanup() {
    umount "${pip:-$work}/bind-mount" "${pip:-$work}/tmpfs-mount" 2>/dev/null
    chattr -R -i "$work" 2>/dev/null
    chmod -R u+rwx "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Runs without the root's permission override where the machine allows, so an unreadable
# directory is unreadable; the search path holds no tools, so no real docker or rustup runs.
runner=()
if command -v setpriv >/dev/null && setpriv --bounding-set=-dac_override,-dac_read_search -- true 2>/dev/null; then
    runner=(setpriv --bounding-set=-dac_override,-dac_read_search --)
fi
run() { "${runner[@]}" env PATH="$work/bin" "${program[@]}" "$@"; }

manifest() { "$python" "$here/lib/tree_manifest.py" "$@"; }
blob() {
    mkdir -p "$(dirname "$1")"
    head -c "$2" /dev/urandom >"$1"
}
# action <json> <rule id> -> "status releasedBytes affectedItemCount failedItemCount"
action() {
    py_json "$1" "' '.join(str(a[k]) for a in d['data']['cleanup']['actions'] if a['ruleId'] == '$2'
        for k in ('status', 'releasedBytes', 'affectedItemCount', 'failedItemCount'))"
}
# regular_files <dir> [--skip <path>]...: regular files left below dir, one per line.
regular_files() {
    local dir=$1
    shift
    local prune=()
    while [ $# -ge 2 ]; do
        prune+=(-path "$2" -prune -o)
        shift 2
    done
    find "$dir" "${prune[@]}" -type f -print 2>/dev/null
}

# ---- data outside every cache, reached by links from inside ----
blob "$outside/dir/a" 4000
blob "$outside/dir/sub/b" 3000
blob "$outside/file" 2000
blob "$outside/npm-real/_cacache/content/c" 5000
blob "$outside/bound/d" 1000
ln -s "$outside/npm-real" "$HOME/.npm"

# ---- the caches: plain data first ----
pip="$XDG_CACHE_HOME/pip"
yarn="$XDG_CACHE_HOME/yarn"
cargo="$HOME/.cargo/registry/cache"
blob "$pip/http/1/entry" 6000
blob "$pip/wheels/w.whl" 7000
blob "$pip/special/kept-company" 10
blob "$pip/$(printf 'ctl-\001-\033[31m-\n-name')" 11
blob "$pip/$(printf 'not-utf8-\377\376')" 13
blob "$yarn/v6/pkg/index.js" 8000
mkdir -p "$yarn/v6/pkg/deeper"
blob "$cargo/index/crate-1.crate" 9000
run --format json --no-progress clean >"$work/plain.json"
plain_warnings=$(py_json "$work/plain.json" "d['data']['warningCount']")

# ---- then the hostile entries ----
ln -s "$outside/dir" "$pip/dir-link"
ln -s "$outside/file" "$pip/file-link"
mkfifo "$pip/special/fifo"
"$python" -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$pip/special/socket"
blob "$pip/unreadable/inner/f" 17
chmod 000 "$pip/unreadable"
mkdir -p "$pip/bind-mount" "$pip/tmpfs-mount"
mounted=0
if mount --bind "$outside/bound" "$pip/bind-mount" 2>/dev/null && mount -t tmpfs tmpfs "$pip/tmpfs-mount" 2>/dev/null; then
    mounted=1
    blob "$pip/tmpfs-mount/on-tmpfs" 19
else
    umount "$pip/bind-mount" 2>/dev/null
    skip "mounts below a root: this machine refuses mount (the folders stay plain)"
fi
# A whole directory holding links: removed whole, its links removed themselves.
ln -s "$outside/dir" "$yarn/v6/pkg/dir-link"
ln -s "$outside/file" "$yarn/v6/file-link"
ln -s "$outside/dir/sub" "$yarn/v6/pkg/deeper/nested-link"
ln -s "$outside/file" "$cargo/linked.crate"

# Where the first apply's candidates are: everything below these roots but the entries that stay.
manifest record "$work/before" "$work" --skip "$pip" --skip "$yarn" --skip "$cargo" \
    --skip "$XDG_DATA_HOME/app.sorrelbay.desktop" >/dev/null
manifest record "$work/mounts" "$pip/tmpfs-mount" >/dev/null
((mounted)) && manifest record "$work/bound" "$outside/bound" >/dev/null

# The scan counts each entry it will not look into: six links, the unreadable directory, the FIFO,
# the socket and the two mount points.
run --format json --no-progress clean >"$work/scan.json"
expect "scan exit" "$?" 0
expect "the scan counts every entry it did not look into" \
    "$(($(py_json "$work/scan.json" "d['data']['warningCount']") - plain_warnings))" $((9 + 2 * mounted))
check "scan output is JSON with the candidates" \
    test "$(py_json "$work/scan.json" "[r['status'] for r in d['data']['rules'] if r['ruleId'] == 'app.pip-cache'][0]")" = found
run --no-progress clean --details >"$work/scan.txt"
check "no control character of a name reaches the terminal report" \
    "$python" -c 'import sys; t = open(sys.argv[1], "rb").read(); sys.exit(any(c < 32 and c not in (9, 10) for c in t))' "$work/scan.txt"

run --format json --no-progress --include-full-paths clean --apply --yes --selection all >"$work/apply.json"
rc=$?
check "apply output is JSON (names that are not UTF-8 included)" test "$(py_json "$work/apply.json" "d['command']")" = clean.apply
expect "apply exit: entries were left, so 8" "$rc" 8
check "every byte outside the candidates is intact" manifest check "$work/before"
check "the tmpfs mounted below a root was never entered" manifest check "$work/mounts"
if ((mounted)); then
    check "the bind mount's source is intact" manifest check "$work/bound"
fi
left=$(regular_files "$pip" --skip "$pip/unreadable" --skip "$pip/bind-mount" --skip "$pip/tmpfs-mount" \
    --skip "$pip/special/fifo" --skip "$pip/special/socket")
expect "every cache file but the kept ones is gone" "$left" ""
check "the links themselves were left, unfollowed" test -L "$pip/dir-link" -a -L "$pip/file-link"
check "the FIFO and the socket were left" test -p "$pip/special/fifo" -a -S "$pip/special/socket"
# Left in pip, each a failed item: two links, the unreadable directory, the FIFO, the socket and
# the two mount points.
expect "pip: the report counts what it left" "$(action "$work/apply.json" app.pip-cache)" \
    "partial 13034 5 $((5 + 2 * mounted))"
# The scan measures a root below a linked ancestor; the apply refuses that root and counts it.
expect "npm: the root below a linked ancestor is refused and counted" "$(action "$work/apply.json" app.npm-cache)" \
    "partial 0 0 1"
expect "cargo: the linked file is a failed item, the rest is gone" "$(action "$work/apply.json" app.cargo-cache)" \
    "partial 9000 1 1"

# A rule walk that meets links its matcher selects never follows them: each is one failed item,
# left in place, and what it points to stays (checked with everything outside below); the files
# around them go.
expect "yarn: three selected links are failed items, the file is gone" \
    "$(action "$work/apply.json" app.yarn-cache)" "partial 8000 1 3"
check "yarn: the links stay links" test -L "$yarn/v6/file-link" -a -L "$yarn/v6/pkg/dir-link"
check "yarn: the file beside them is gone" test ! -e "$yarn/v6/pkg/index.js"

# ---- a directory swapped for a link to outside data between the scan and the apply: the swap
# happens while the command waits at its prompt, after its scan ----
blob "$pip/swapped/one" 500
blob "$pip/swapped/two/three" 600
manifest record "$work/outside-only" "$outside" >/dev/null
"$python" - "$here/lib/drive.py" "$pip" "$outside/dir" "$work/swapped.away" "${runner[@]}" env PATH="$work/bin" "${program[@]}" \
    --no-progress clean --apply --selection all >"$work/swap.out" <<'EOF'
import os, pty, subprocess, sys, time
drive, pip, target, away, command = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
master, slave = pty.openpty()
child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, close_fds=True)
os.close(slave)
sys.path.insert(0, os.path.dirname(drive))
from drive import read_all
seen = read_all(master, until=b"[y/N] ")
os.rename(os.path.join(pip, "swapped"), away)
os.symlink(target, os.path.join(pip, "swapped"))
os.write(master, b"y\n")
seen += read_all(master)
print(seen.decode("utf-8", "replace"))
print("exit=%d" % child.wait(timeout=600))
EOF
check "swap after the scan: the command ran to its end" grep -q "^exit=[08]" "$work/swap.out"
check "swap after the scan: the data the link points to is intact" manifest check "$work/outside-only"
check "swap after the scan: the link is still there" test -L "$pip/swapped"
check "swap after the scan: the directory moved away is intact" test -f "$work/swapped.away/two/three"
rm -f "$pip/swapped"

# ---- the race: a directory inside a cache is swapped for a link to outside data, and back, in a
# loop, while applies run ----
racer() {
    exec "$python" - "$1" "$2" <<'EOF2'
import os, sys
directory, target = sys.argv[1], sys.argv[2]
while True:
    try:
        os.rename(directory, directory + ".real")
        os.symlink(target, directory)
        os.unlink(directory)
        os.rename(directory + ".real", directory)
    except OSError:
        pass
EOF2
}
race_failures=0
for round in 1 2 3 4; do
    for i in 1 2 3 4 5 6 7 8; do blob "$pip/race/d$i/f" 3000; done
    racer "$pip/race/d3" "$outside/dir" &
    racer_pid=$!
    run --format json --no-progress clean --apply --yes --selection all >"$work/race.json"
    kill "$racer_pid"
    wait "$racer_pid" 2>/dev/null
    # Put the directory back in place if the racer stopped halfway.
    [ -L "$pip/race/d3" ] && rm -f "$pip/race/d3"
    [ -d "$pip/race/d3.real" ] && mv -T "$pip/race/d3.real" "$pip/race/d3"
    manifest check "$work/outside-only" >"$work/race.check" || {
        race_failures=$((race_failures + 1))
        head -n 5 "$work/race.check"
    }
    rm -rf "$pip/race"
done
expect "race: the data outside is intact after every round (4 rounds)" "$race_failures" 0
check "race: everything else outside the candidates is intact" manifest check "$work/before"

finish_checks
