#!/usr/bin/env python3
"""Generates src/base/unicode_lower_table.cpp from the Unicode Character Database.

Input: Debian's unicode-data package (/usr/share/unicode). Output: the full lower-case mapping
(UnicodeData.txt simple mappings, overridden by the unconditional entries of SpecialCasing.txt)
as strided ranges, the multi-character mappings, and the Cased and Case_Ignorable ranges that
the final-sigma rule needs. Final_Sigma is done in code; language-specific rules do not apply to
paths.

Usage: scripts/gen_unicode_lower.py [UCD directory] > src/base/unicode_lower_table.cpp
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import unicode_data as ucd  # noqa: E402

simple, special = ucd.case_mapping(13, 1)
cased = ucd.contiguous_ranges(ucd.property_points("Cased"))
ignorable = ucd.contiguous_ranges(ucd.property_points("Case_Ignorable"))

ucd.write_opening("gen_unicode_lower.py", "unicode_lower_table.hpp")
ucd.write_case_tables("LowerRange", "kLowerRanges", "MultiLower", "kMultiLower", ucd.strided_ranges(simple), special)
ucd.write_code_ranges("kCasedRanges", "kCasedRangeCount", cased)
ucd.write_code_ranges("kCaseIgnorableRanges", "kCaseIgnorableRangeCount", ignorable)
ucd.write_closing()
