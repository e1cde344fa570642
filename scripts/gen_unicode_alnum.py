#!/usr/bin/env python3
"""Generates src/base/unicode_alnum_table.cpp from the Unicode Character Database.

Input: Debian's unicode-data package (/usr/share/unicode). Output: the ranges of the code points
that are alphanumeric: the Alphabetic property (DerivedCoreProperties.txt) or a numeric general
category (Nd, Nl, No in UnicodeData.txt).

Usage: scripts/gen_unicode_alnum.py [UCD directory] > src/base/unicode_alnum_table.cpp
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import unicode_data as ucd  # noqa: E402

points = ucd.property_points("Alphabetic")

# UnicodeData.txt lists large blocks as a "First>" and a "Last>" line.
first = None
for line in ucd.read_lines("UnicodeData.txt"):
    fields = line.split(";")
    cp = int(fields[0], 16)
    numeric = fields[2] in ("Nd", "Nl", "No")
    if fields[1].endswith(", First>"):
        first = cp
        continue
    if fields[1].endswith(", Last>"):
        if numeric:
            points.update(range(first, cp + 1))
        first = None
        continue
    if numeric:
        points.add(cp)

ucd.write_opening("gen_unicode_alnum.py", "unicode_alnum_table.hpp")
ucd.write_code_ranges("kAlphanumericRanges", "kAlphanumericRangeCount", ucd.contiguous_ranges(points))
ucd.write_closing()
