#!/usr/bin/env python3
"""Writes rules/<platform>/<category>/<id>.toml from the tables in this folder.

Usage: scripts/rule-catalog/generate.py [--check]
  --check  write nothing; fail when a committed file differs from what the tables give.
The generated files are committed; edit the tables and run this script again.
"""

import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from catalog_check import Refused, check_catalog  # noqa: E402
from catalog_model import read_windows_table, render  # noqa: E402
import linux_rules  # noqa: E402
import macos_rules  # noqa: E402
from windows_notes import NOTES  # noqa: E402

REPO = os.path.dirname(os.path.dirname(HERE))
RULES_DIR = os.path.join(REPO, "rules")
PLATFORMS = ("linux", "macos", "windows")
EXPECTED_COUNTS = {"linux": 27, "macos": 120, "windows": 87}


def main():
    check_only = "--check" in sys.argv[1:]
    windows = read_windows_table(os.path.join(HERE, "windows-rules.txt"), NOTES)
    rules = linux_rules.RULES + macos_rules.RULES + windows
    try:
        check_catalog(rules)
    except Refused as fault:
        sys.exit("refused: %s" % fault)
    for platform in PLATFORMS:
        count = sum(1 for r in rules if r["platform"] == platform)
        if count != EXPECTED_COUNTS[platform]:
            sys.exit("%s has %d rules, expected %d" % (platform, count, EXPECTED_COUNTS[platform]))
    unused = set(NOTES) - {r["id"] for r in windows}
    if unused:
        sys.exit("notes without a windows rule: %s" % sorted(unused))

    wanted = {}
    for r in rules:
        rel = "%s/%s/%s.toml" % (r["platform"], r["category"], r["id"])
        wanted[rel] = render(r)

    existing = set()
    for platform in PLATFORMS:
        for dirpath, _, files in os.walk(os.path.join(RULES_DIR, platform)):
            for name in files:
                existing.add(os.path.relpath(os.path.join(dirpath, name), RULES_DIR).replace(os.sep, "/"))

    stale = sorted(existing - set(wanted))
    changed = []
    for rel, text in sorted(wanted.items()):
        path = os.path.join(RULES_DIR, rel)
        old = None
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                old = f.read()
        if old != text:
            changed.append(rel)
            if not check_only:
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8", newline="\n") as f:
                    f.write(text)
    if not check_only:
        for rel in stale:
            os.remove(os.path.join(RULES_DIR, rel))
    if check_only and (changed or stale):
        sys.exit("out of date: %s" % ", ".join(changed + stale))
    print("%d rule files (%s), %d written, %d removed" % (
        len(wanted), ", ".join("%s %d" % (p, EXPECTED_COUNTS[p]) for p in PLATFORMS),
        0 if check_only else len(changed), 0 if check_only else len(stale)))


if __name__ == "__main__":
    main()
