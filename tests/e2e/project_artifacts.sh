#!/usr/bin/env bash
# Builds a home folder of development projects (Node, Next.js, Rust, .NET, Python, a monorepo
# with nested projects, a React Native app and a Unity game that each match two rules, a Git repository that tracks a file inside node_modules, a Git worktree,
# a worktree of the coding assistant while it runs, links out of a project and out of a build
# output), runs the built program's scan and apply in a
# sandbox, and checks that the project rows list the right build outputs with their sizes and
# that the apply deletes exactly the untracked build outputs: every other file, and everything a
# link points at, stays byte for byte.
# Usage: tests/e2e/project_artifacts.sh build/linux/sorrelbay        (linux build; needs git, python3)
set -u
program=("$@")
case "${program[*]}" in
  *.exe*) echo "skip: links and Git are not available under Wine"; exit 0 ;;
esac
for tool in git python3; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 0; }
done
program[0]=$(realpath "${program[0]}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sandbox="$work/sandbox"
source "$(dirname "$0")/lib/sandbox_env.sh"
unset CODEX_HOME
export GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.invalid
export GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.invalid
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# put <file> <bytes>: a file of that many bytes.
put() { mkdir -p "$(dirname "$1")"; head -c "$2" /dev/zero | tr '\0' 'x' >"$1"; }

code="$HOME/code"
outside="$sandbox/outside"
# Build outputs the apply must delete, each with its rule.
expected=(
  "project.node-build-artifacts $code/shop/node_modules"
  "project.node-build-artifacts $code/site/.next/cache"
  "project.node-build-artifacts $code/site/node_modules"
  "project.node-build-artifacts $code/mono/node_modules"
  "project.node-build-artifacts $code/mono/packages/ui/node_modules"
  "project.node-build-artifacts $code/shop-feature/node_modules"
  "project.rust-build-artifacts $code/engine/target"
  "project.rust-build-artifacts $code/mono/crates/core/target"
  "project.dotnet-build-artifacts $code/api/bin"
  "project.dotnet-build-artifacts $code/api/obj"
  "project.python-build-artifacts $code/tool/.pytest_cache"
  "project.python-build-artifacts $code/tool/src/tool/__pycache__"
  "project.node-build-artifacts $code/mobile/node_modules"
  "project.react-native-build-artifacts $code/mobile/android/build"
  "project.unity-build-artifacts $code/game3d/Library"
  "project.unity-build-artifacts $code/game3d/Temp"
  "project.dotnet-build-artifacts $code/game3d/obj"
)

# Node in Git, node_modules ignored; the worktree of a branch has its own node_modules.
put "$code/shop/package.json" 40
put "$code/shop/index.js" 100
put "$code/shop/node_modules/react/index.js" 3000
put "$code/shop/node_modules/react/package.json" 200
echo node_modules/ >"$code/shop/.gitignore"
git -C "$code/shop" init -q && git -C "$code/shop" add -A && git -C "$code/shop" commit -qm init
git -C "$code/shop" worktree add -q "$code/shop-feature" -b feature 2>/dev/null
put "$code/shop-feature/node_modules/lodash/lodash.js" 5000
# Node in Git that tracks a patched file inside node_modules: never deleted.
put "$code/patched/package.json" 40
put "$code/patched/node_modules/left-pad/index.js" 700
git -C "$code/patched" init -q && git -C "$code/patched" add -f -A && git -C "$code/patched" commit -qm init
put "$code/patched/node_modules/left-pad/extra.js" 50
# Next.js: only the cache of .next goes.
put "$code/site/package.json" 60
put "$code/site/.next/cache/webpack/chunk.pack" 9000
put "$code/site/.next/server/page.js" 400
put "$code/site/node_modules/next/dist.js" 8000
# A link out of the project leads to a project outside the home folder: never walked.
put "$outside/lib/package.json" 20
put "$outside/lib/node_modules/secret/index.js" 1234
ln -s "$outside/lib" "$code/site/shared"
# Rust, .NET and Python.
put "$code/engine/Cargo.toml" 30
put "$code/engine/src/main.rs" 300
put "$code/engine/target/debug/engine" 20000
put "$code/api/Api.csproj" 500
put "$code/api/Program.cs" 200
put "$code/api/bin/Debug/Api.dll" 6000
put "$code/api/obj/project.assets.json" 1500
put "$code/tool/pyproject.toml" 80
put "$code/tool/src/tool/main.py" 90
put "$code/tool/src/tool/__pycache__/main.cpython-312.pyc" 1100
put "$code/tool/.pytest_cache/v/cache/nodeids" 120
# Directories that match two rules each: every rule's row shows on the first scan already.
put "$code/mobile/package.json" 45
put "$code/mobile/node_modules/react-native/index.js" 2200
put "$code/mobile/android/app/src/Main.java" 100
put "$code/mobile/android/build/outputs/app.apk" 4100
put "$code/game3d/Assembly-CSharp.csproj" 300
put "$code/game3d/Assets/Player.cs" 150
put "$code/game3d/ProjectSettings/ProjectVersion.txt" 25
put "$code/game3d/Library/ArtifactDB" 3300
put "$code/game3d/Temp/lock" 10
put "$code/game3d/obj/Debug/Assembly-CSharp.dll" 900
# A monorepo with nested projects.
put "$code/mono/package.json" 70
put "$code/mono/node_modules/turbo/bin.js" 2500
put "$code/mono/packages/ui/package.json" 50
put "$code/mono/packages/ui/node_modules/react/index.js" 3000
put "$code/mono/crates/core/Cargo.toml" 30
put "$code/mono/crates/core/target/release/core.rlib" 7000
# A Zig project checked out by the coding assistant in its own worktree, while a process of the
# assistant runs: its build output is shown as waiting for the assistant and never deleted.
put "$code/game/build.zig" 30
echo zig-out/ >"$code/game/.gitignore"
git -C "$code/game" init -q && git -C "$code/game" add -A && git -C "$code/game" commit -qm init
checkout="$HOME/.codex/worktrees/t1/game"
mkdir -p "$(dirname "$checkout")"
git -C "$code/game" worktree add -q "$checkout" -b assistant 2>/dev/null
put "$checkout/zig-out/bin/game" 3000
held_by_assistant="$checkout/zig-out"
mkdir -p "$work/bin"
cp "$(command -v sleep)" "$work/bin/Codex"
"$work/bin/Codex" 600 &
assistant_pid=$!
trap 'kill "$assistant_pid" 2>/dev/null; wait "$assistant_pid" 2>/dev/null; rm -rf "$work"' EXIT
# A link inside a build output: what it points at stays whole whatever the deletion does.
put "$outside/bin/tool" 64
put "$code/linked/package.json" 30
put "$code/linked/node_modules/dep/index.js" 500
ln -s "$outside/bin" "$code/linked/node_modules/.bin"
linked="$code/linked/node_modules"

# Everything except the build outputs, before and after.
snapshot() {
  (cd "$sandbox" && find home outside -path home/.local -prune -o -path home/.cache -prune -o \
     \( -type f -o -type l \) -print | LC_ALL=C sort | while read -r f; do
       if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"; else echo "$f $(sha256sum <"$f" | cut -c1-16)"; fi
     done)
}
is_expected_output() {
  local f=$1 entry
  for entry in "${expected[@]}" "x $linked"; do
    case "$sandbox/$f" in "${entry#* }"/*) return 0 ;; esac
  done
  return 1
}
snapshot >"$work/before"

"${program[@]}" --format json --no-progress clean >"$work/scan.json" 2>"$work/scan.err" </dev/null
rc=$?
[ "$rc" = 0 ] || fail "scan exit $rc: $(head -c 500 "$work/scan.err")"
# The second scan reads the root index the first one wrote, and shows the same rows.
"${program[@]}" --format json --no-progress clean >"$work/scan2.json" 2>"$work/scan2.err" </dev/null
rc=$?
[ "$rc" = 0 ] || fail "second scan exit $rc: $(head -c 500 "$work/scan2.err")"
python3 - "$work/scan.json" "$work/scan2.json" <<'EOF' || fail "the second scan's project rows differ from the first's"
import json, sys
def rows(name):
    scan = json.load(open(name))["data"]
    return {r["ruleId"]: (r["status"], r["bytes"], sorted((s["path"], s["bytes"], s["blockReason"] or "") for s in r["sources"]))
            for r in scan["rules"] if r["group"] == "project"}
first, second = rows(sys.argv[1]), rows(sys.argv[2])
for rule in sorted(set(first) | set(second)):
    if first.get(rule) != second.get(rule):
        print(f"  {rule}: first {first.get(rule)} second {second.get(rule)}")
sys.exit(0 if first == second else 1)
EOF

# The rows: each expected build output sampled under its rule with its bytes.
python3 - "$work/scan.json" "$code/patched/node_modules" "$linked" "$held_by_assistant" "${expected[@]}" <<'EOF' || failures=$((failures + 1))
import json, os, sys
scan = json.load(open(sys.argv[1]))["data"]
tracked, linked, assistant, expected = sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
def size(path):
    total = 0
    for root, dirs, files in os.walk(path):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
            total += os.lstat(os.path.join(root, name)).st_size
    return total
rows = {r["ruleId"]: r for r in scan["rules"] if r["group"] == "project"}
want = {}
for entry in expected:
    rule, path = entry.split(" ", 1)
    want.setdefault(rule, {})[path] = size(path)
want["project.node-build-artifacts"][linked] = size(linked)
# The output that holds a tracked file is shown, marked, and not counted.
held = {"project.node-build-artifacts": {tracked: size(tracked)}}
ok = True
for rule, paths in want.items():
    row = rows.get(rule)
    samples = (row or {}).get("sources", [])
    got = {s["path"]: s["bytes"] for s in samples if s["blockReason"] is None}
    blocked = {s["path"]: s["bytes"] for s in samples if s["blockReason"] == "incompleteMeasurement"}
    if got != paths or blocked != held.get(rule, {}):
        print(f"FAIL {rule} samples {sorted(got.items())} {blocked} want {sorted(paths.items())}")
        ok = False
        continue
    if row["status"] != "found" or not row["selectable"] or row["bytes"] != sum(paths.values()):
        print(f"FAIL {rule} row {row['status']} {row['selectable']} {row['bytes']} want {sum(paths.values())}")
        ok = False
# The assistant's checkout: listed, counted, marked as waiting for the assistant to close.
zig = rows.get("project.zig-build-artifacts") or {}
zig_samples = [(s["path"], s["bytes"], s["blockReason"]) for s in zig.get("sources", [])]
if zig_samples != [(assistant, size(assistant), "requiresClose")] or not zig.get("requiresAppClose") \
        or zig.get("runningProcesses") != ["Codex"]:
    print(f"FAIL assistant checkout row {zig_samples} {zig.get('requiresAppClose')} {zig.get('runningProcesses')}")
    ok = False
want.setdefault("project.zig-build-artifacts", {})
for rule, row in rows.items():
    if rule == "project.zig-build-artifacts":
        continue
    if rule not in want and (row["sources"] or row["bytes"]):
        print(f"FAIL {rule} lists {row['sources']}")
        ok = False
print("ok   scan rows" if ok else "FAIL scan rows")
sys.exit(0 if ok else 1)
EOF

"${program[@]}" --format json --no-progress clean --apply --yes --selection all \
  >"$work/apply.json" 2>"$work/apply.err" </dev/null
rc=$?
# The assistant's build output is refused while the assistant runs, so the apply reports a
# failure. (A build output holding a link may also be refused by the permanent deletion: it never
# deletes through a link.)
[ -d "$linked" ] && echo "note: the build output holding a link was kept by the permanent deletion"
[ "$rc" = 8 ] || fail "apply exit $rc with the assistant running (want 8): $(head -c 500 "$work/apply.err")"
[ -f "$held_by_assistant/bin/game" ] || fail "deleted inside the assistant's checkout while it runs"
for entry in "${expected[@]}"; do
  path=${entry#* }
  [ -e "$path" ] && fail "still there: $path"
done
# check_unchanged <after>: every file and link outside the deleted build outputs is as before.
check_unchanged() {
  local line f
  while read -r line; do
    f=${line%% *}
    is_expected_output "$f" && continue
    case "$sandbox/$f" in "$held_by_assistant"/*) continue ;; esac
    grep -qxF -- "$line" "$1" || fail "changed or lost: $line"
  done <"$work/before"
}
snapshot >"$work/after"
check_unchanged "$work/after"
grep -q "node_modules/left-pad/index.js" "$work/after" || fail "tracked file inside node_modules lost"
[ "$(cat "$outside/lib/node_modules/secret/index.js" | wc -c)" = 1234 ] || fail "link target changed"
[ "$(cat "$outside/bin/tool" | wc -c)" = 64 ] || fail "link target inside a build output changed"
[ -f "$XDG_DATA_HOME/app.sorrelbay.desktop/project-roots.json" ] ||
  [ -n "$(find "$XDG_DATA_HOME" -name project-roots.json)" ] || fail "no project root index written"

# Once the assistant has stopped, its checkout's build output goes like any other.
kill "$assistant_pid" 2>/dev/null
wait "$assistant_pid" 2>/dev/null
"${program[@]}" --format json --no-progress clean --apply --yes --selection all \
  >"$work/apply2.json" 2>"$work/apply2.err" </dev/null
rc=$?
case "$rc" in 0 | 8) ;; *) fail "second apply exit $rc: $(head -c 500 "$work/apply2.err")" ;; esac
[ -e "$held_by_assistant" ] && fail "the assistant's build output stayed after the assistant stopped"
snapshot >"$work/after2"
check_unchanged "$work/after2"

if [ "$failures" = 0 ]; then echo "ok   apply deleted exactly the untracked build outputs"; fi
echo "$failures failure(s)"
[ "$failures" = 0 ]
