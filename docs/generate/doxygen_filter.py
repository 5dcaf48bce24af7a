#!/usr/bin/env python3
"""Doxygen's INPUT_FILTER for the C header (docs/Doxyfile):

    doxygen_filter.py FILE      (writes the filtered FILE to stdout)

Doxygen keeps the line break inside a double-quoted phrase of a comment
(an error text the header quotes, wrapped at the comment's width), and
breathe renders every such break as a new paragraph. This joins each comment
line whose quote is still open with the lines that close it, so the phrase
reaches Doxygen on one line; the lines taken out come back as empty comment
lines at the end of the same comment, so every declaration keeps its line
number. The header itself stays wrapped for people who read it.
Standard library only.
"""
from __future__ import annotations

import re
import sys

CONTINUATION = re.compile(r"^\s*\*(?!/)\s?")


def filtered(lines: list[str]) -> list[str]:
    out: list[str] = []
    in_comment = False
    taken = 0  # lines joined into earlier ones in the current comment
    for line in lines:
        if not in_comment and "/**" in line and "*/" not in line:
            in_comment = True
        elif in_comment and "*/" in line:
            out.extend(" *\n" for _ in range(taken))
            in_comment, taken = False, 0
        elif in_comment and out and out[-1].count('"') % 2 == 1 and CONTINUATION.match(line):
            out[-1] = out[-1].rstrip("\n") + " " + CONTINUATION.sub("", line, count=1).lstrip()
            taken += 1
            continue
        out.append(line)
    return out


def main() -> None:
    with open(sys.argv[1], encoding="utf-8") as f:
        sys.stdout.write("".join(filtered(f.readlines())))


if __name__ == "__main__":
    main()
