#!/usr/bin/env python3
"""Records a tree's entries with a checksum of every regular file, and later checks that each
recorded entry is still there, unchanged. Links are recorded as links (never followed), FIFOs and
sockets by their kind (never opened). Names may hold any bytes.

  tree_manifest.py record <manifest> <root> [--skip <path>]...
  tree_manifest.py check  <manifest>
      prints one line per entry that went missing or changed; exits 1 when there is one.
"""
import hashlib
import json
import os
import stat
import sys


def kind_of(mode):
    if stat.S_ISLNK(mode):
        return "link"
    if stat.S_ISDIR(mode):
        return "dir"
    if stat.S_ISREG(mode):
        return "file"
    if stat.S_ISFIFO(mode):
        return "fifo"
    if stat.S_ISSOCK(mode):
        return "socket"
    return "other"


def facts(path):
    st = os.lstat(path)
    kind = kind_of(st.st_mode)
    fact = {"kind": kind, "mode": stat.S_IMODE(st.st_mode)}
    if kind == "link":
        fact["target"] = os.readlink(path).hex()
    elif kind == "file":
        digest = hashlib.sha256()
        # O_NOFOLLOW: a file swapped for a link meanwhile is not followed.
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW)
        with os.fdopen(fd, "rb") as handle:
            for block in iter(lambda: handle.read(1 << 20), b""):
                digest.update(block)
        fact["sha256"] = digest.hexdigest()
        fact["size"] = st.st_size
    return fact


def record(manifest, root, skipped):
    root = os.fsencode(root)
    skipped = [os.fsencode(s) for s in skipped]
    entries = {}

    def keep(path):
        return not any(path == s or path.startswith(s + b"/") for s in skipped)

    if keep(root):
        entries[root.hex()] = facts(root)
    stack = [root]
    while stack:
        directory = stack.pop()
        with os.scandir(directory) as listing:
            for entry in listing:
                path = entry.path
                if not keep(path):
                    continue
                entries[path.hex()] = facts(path)
                if entry.is_dir(follow_symlinks=False):
                    stack.append(path)
    with open(manifest, "w") as out:
        json.dump(entries, out)
    return len(entries)


def check(manifest):
    with open(manifest) as handle:
        entries = json.load(handle)
    problems = 0
    for key, want in sorted(entries.items()):
        path = bytes.fromhex(key)
        shown = repr(os.fsdecode(path))
        try:
            got = facts(path)
        except FileNotFoundError:
            print(f"missing: {shown}")
            problems += 1
            continue
        except OSError as error:
            print(f"unreadable: {shown}: {error}")
            problems += 1
            continue
        if got != want:
            print(f"changed: {shown}: {want} -> {got}")
            problems += 1
    return problems


def main(argv):
    if len(argv) >= 3 and argv[0] == "record":
        skipped = []
        rest = argv[3:]
        while rest:
            if rest[0] != "--skip" or len(rest) < 2:
                sys.exit(__doc__)
            skipped.append(rest[1])
            rest = rest[2:]
        print(record(argv[1], argv[2], skipped))
        return 0
    if len(argv) == 2 and argv[0] == "check":
        return 1 if check(argv[1]) else 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
