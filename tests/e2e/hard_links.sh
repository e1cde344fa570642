#!/usr/bin/env bash
# Hard links, as a build and a package store leave them: a Rust project's target/ whose binary a
# real `cargo build` links twice (built by hand with ln where no Rust toolchain is installed), a
# pip cache with a file linked twice inside it and one linked from a store outside, and a pnpm
# style node_modules whose every file is a link into a store outside. The scan's bytes and the
# apply's released bytes are those of the distinct files (each inode once, as du counts them) whose
# every link lies in what the rule measures; the stores outside stay whole.
# Usage: tests/e2e/hard_links.sh <program> [runner args...]   (linux; skipped under Wine)
set -u
program=("$@")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/checks.sh"

if [ "$windows" = 1 ]; then
    skip "the windows scan keeps the listing sizes, which carry no link count"
    finish_checks
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sandbox="$work/sandbox"
. "$here/lib/sandbox_env.sh"
outside="$work/outside"
unset CODEX_HOME

put() {
    mkdir -p "$(dirname "$1")"
    head -c "$2" /dev/urandom >"$1"
}
link() {
    mkdir -p "$(dirname "$2")"
    ln "$1" "$2"
}
# distinct_bytes <dir>: the sizes of the entries below dir, each inode once (directories aside).
distinct_bytes() {
    "$python" - "$1" <<'EOF'
import os, sys
seen, total = set(), 0
for root, dirs, files in os.walk(sys.argv[1]):
    for name in files + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
        st = os.lstat(os.path.join(root, name))
        if (st.st_dev, st.st_ino) not in seen:
            seen.add((st.st_dev, st.st_ino))
            total += st.st_size
print(total)
EOF
}
# linked_twice <dir>: how many regular files below dir have more than one link.
linked_twice() { find "$1" -type f -links +1 | wc -l; }

# ---- a Rust project, built by cargo where a toolchain is installed ----
project="$HOME/code/hello"
mkdir -p "$project/src"
printf '[package]\nname = "hello"\nversion = "0.1.0"\nedition = "2021"\n' >"$project/Cargo.toml"
echo 'fn main() { println!("hello"); }' >"$project/src/main.rs"
# The toolchain's own binaries, run directly: nothing of the real home is written.
real_home=$(getent passwd "$(id -u)" | cut -d: -f6)
toolchain=""
for dir in "$real_home"/.rustup/toolchains/stable-*/bin "$real_home"/.rustup/toolchains/*/bin; do
    if [ -x "$dir/cargo" ] && [ -x "$dir/rustc" ]; then toolchain=$dir; break; fi
done
built_by=hand
if [ -n "$toolchain" ] && (cd "$project" && env PATH="$toolchain:/usr/bin:/bin" CARGO_HOME="$work/cargo-home" \
    RUSTC="$toolchain/rustc" "$toolchain/cargo" build --offline -q) >"$work/cargo.log" 2>&1; then
    built_by=cargo
else
    rm -rf "$project/target"
    put "$project/target/debug/deps/hello-5f1c0e2a9b7d4e31" 450000
    link "$project/target/debug/deps/hello-5f1c0e2a9b7d4e31" "$project/target/debug/hello"
    put "$project/target/debug/deps/hello-5f1c0e2a9b7d4e31.d" 300
    put "$project/target/debug/.fingerprint/hello-5f1c0e2a9b7d4e31/bin-hello" 16
    put "$project/target/.rustc_info.json" 1200
    put "$project/target/CACHEDIR.TAG" 177
fi
ok "target/ built by $built_by"
target="$project/target"
[ "$(linked_twice "$target")" -ge 2 ] || fail "target/ holds no hard-linked binary"
target_bytes=$(distinct_bytes "$target")

# ---- a pip cache: one file linked twice inside, one linked from a store outside ----
pip="$XDG_CACHE_HOME/pip"
put "$pip/http/1/entry" 6000
link "$pip/http/1/entry" "$pip/wheels/entry-again"
put "$outside/store/w.whl" 3000
link "$outside/store/w.whl" "$pip/wheels/w.whl"
put "$pip/selfcheck.json" 1000
pip_bytes=7000

# ---- a pnpm style project: every file of node_modules is a link into a store outside ----
web="$HOME/code/web"
put "$web/package.json" 60
put "$outside/pnpm-store/files/00/aa" 5000
put "$outside/pnpm-store/files/01/bb" 2500
link "$outside/pnpm-store/files/00/aa" "$web/node_modules/.pnpm/left-pad@1.3.0/node_modules/left-pad/index.js"
link "$outside/pnpm-store/files/01/bb" "$web/node_modules/.pnpm/left-pad@1.3.0/node_modules/left-pad/package.json"
(cd "$outside" && find . -type f -exec sha256sum {} + | LC_ALL=C sort) >"$work/outside.before"

"${program[@]}" --format json --no-progress clean >"$work/scan.json" 2>"$work/scan.err" </dev/null
rc=$?
expect "scan exit" "$rc" 0
# sample <rule id> <path>: the bytes of the rule's source sample for the path.
sample() {
    py_json "$work/scan.json" "[s['bytes'] for r in d['data']['rules'] if r['ruleId'] == '$1'
        for s in r['sources'] if s['path'] == '$2']"
}
row_bytes() { py_json "$work/scan.json" "[r['bytes'] for r in d['data']['rules'] if r['ruleId'] == '$1']"; }
expect "scan: target/ counts each file once ($built_by)" "$(sample project.rust-build-artifacts "$target")" "[$target_bytes]"
expect "scan: the pip cache counts its own files once" "$(row_bytes app.pip-cache)" "[$pip_bytes]"
# (a candidate of no bytes may be left out of the row altogether)
expect "scan: node_modules linked into a store gives nothing back" \
    "$(py_json "$work/scan.json" "sum(s['bytes'] for r in d['data']['rules'] if r['ruleId'] == 'project.node-build-artifacts'
        for s in r['sources'])")" 0

"${program[@]}" --format json --no-progress clean --apply --yes --selection all \
    >"$work/apply.json" 2>"$work/apply.err" </dev/null
rc=$?
expect "apply exit" "$rc" 0
released() {
    py_json "$work/apply.json" "[a['releasedBytes'] for a in d['data']['cleanup']['actions'] if a['ruleId'] == '$1']"
}
expect "apply: target/ released each file once" "$(released project.rust-build-artifacts)" "[$target_bytes]"
expect "apply: the pip cache released its own files once" "$(released app.pip-cache)" "[$pip_bytes]"
expect "apply: node_modules released nothing" \
    "$(py_json "$work/apply.json" "sum(a['releasedBytes'] for a in d['data']['cleanup']['actions']
        if a['ruleId'] == 'project.node-build-artifacts')")" 0
[ -e "$target" ] && fail "target/ is still there"
[ -e "$pip/http/1/entry" ] && fail "the pip cache is still there"
(cd "$outside" && find . -type f -exec sha256sum {} + | LC_ALL=C sort) >"$work/outside.after"
check "the stores outside are whole" cmp -s "$work/outside.before" "$work/outside.after"

finish_checks
