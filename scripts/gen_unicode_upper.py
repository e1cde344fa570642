#!/usr/bin/env python3
"""Generates src/base/unicode_upper_table.cpp from the Unicode Character Database.

Input: Debian's unicode-data package (/usr/share/unicode). Output: the full upper-case mapping
(UnicodeData.txt simple mappings, overridden by the unconditional entries of SpecialCasing.txt)
as strided ranges, and the multi-character mappings. Language-specific and context rules do not
apply to labels.

Usage: scripts/gen_unicode_upper.py [UCD directory] > src/base/unicode_upper_table.cpp
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import unicode_data as ucd  # noqa: E402

simple, special = ucd.case_mapping(12, 3)

ucd.write_opening("gen_unicode_upper.py", "unicode_upper_table.hpp")
ucd.write_case_tables("UpperRange", "kUpperRanges", "MultiUpper", "kMultiUpper", ucd.strided_ranges(simple), special)
ucd.write_closing()
