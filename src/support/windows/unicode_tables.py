#!/usr/bin/env python3
"""Writes the Unicode tables of windows/unicode_properties.cpp from the Unicode Character
Database (Debian's unicode-data, the same Unicode version as the ICU of the Linux build):
the simple lower-case mappings, and as sorted ranges Alphabetic, the number categories
(Nd, Nl, No), White_Space, and Cased and Case_Ignorable for the final-sigma rule.

    unicode_tables.py UCD_FOLDER OUTPUT
"""
import os
import sys


def unicode_data(folder):
    """(code point, general category, simple lower case or None) for every assigned one."""
    rows = []
    first = None
    with open(os.path.join(folder, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            code, name, category, lower = int(fields[0], 16), fields[1], fields[2], fields[13]
            if name.endswith(", First>"):
                first = code
                continue
            if name.endswith(", Last>"):
                rows.extend((c, category, None) for c in range(first, code + 1))
                continue
            rows.append((code, category, int(lower, 16) if lower else None))
    return rows


def property_ranges(path, wanted):
    """The ranges of the code points that `path` gives property `wanted`."""
    codes = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            span, name = (part.strip() for part in line.split(";")[:2])
            if name != wanted:
                continue
            lo, _, hi = span.partition("..")
            codes.extend(range(int(lo, 16), int(hi or lo, 16) + 1))
    return merge(codes)


def merge(codes):
    ranges = []
    for c in sorted(set(codes)):
        if ranges and ranges[-1][1] + 1 == c:
            ranges[-1][1] = c
        else:
            ranges.append([c, c])
    return ranges


def ranges_table(name, ranges):
    rows = ",\n".join(f"    {{0x{lo:04X}, 0x{hi:04X}}}" for lo, hi in ranges)
    return f"inline constexpr Range {name}[] = {{\n{rows},\n}};\n"


def main():
    folder, output = sys.argv[1], sys.argv[2]
    rows = unicode_data(folder)
    derived = os.path.join(folder, "DerivedCoreProperties.txt")
    lower = [(c, l) for c, _, l in rows if l is not None and l != c]
    numeric = merge(c for c, category, _ in rows if category in ("Nd", "Nl", "No"))
    mappings = ",\n".join(f"    {{0x{c:04X}, 0x{l:04X}}}" for c, l in lower)
    text = (
        "// Made by unicode_tables.py from the Unicode Character Database; not edited.\n"
        f"inline constexpr Mapping kLower[] = {{\n{mappings},\n}};\n"
        + ranges_table("kAlphabetic", property_ranges(derived, "Alphabetic"))
        + ranges_table("kNumeric", numeric)
        + ranges_table("kWhiteSpace", property_ranges(os.path.join(folder, "PropList.txt"), "White_Space"))
        + ranges_table("kCased", property_ranges(derived, "Cased"))
        + ranges_table("kCaseIgnorable", property_ranges(derived, "Case_Ignorable"))
    )
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
