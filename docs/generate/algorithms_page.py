#!/usr/bin/env python3
"""Writes the registry's table for the Algorithms page:

    algorithms_page.py TABLES_JSON OUT_MD

from the "algorithms" rows of tables.json (printed by kiv_doc_tables from the
core's registry): id, short name, display name, family, C constant and NIST
security category, in id order. Nothing here types a fact again; the prose
around the table is docs/algorithms.md. Standard library only.
"""
from __future__ import annotations

import json
import pathlib
import sys

HEADER = ("Id", "Short name", "Display name", "Family", "C constant", "NIST category")


def rows(tables: dict) -> list[tuple[str, ...]]:
    out = []
    for row in tables["algorithms"]:
        constant = row["c_constant"]
        category = row["nist_category"]
        out.append((
            f"`0x{row['id']:04X}`",
            f"`{row['short_name']}`",
            row["name"].replace("|", "\\|"),
            row["family"],
            f"`{constant}`" if constant else "none",
            str(category) if category is not None else "",
        ))
    return out


def markdown(tables: dict) -> str:
    lines = ["| " + " | ".join(HEADER) + " |", "|" + "---|" * len(HEADER)]
    lines += ["| " + " | ".join(row) + " |" for row in rows(tables)]
    return "\n".join(lines) + "\n"


def main() -> None:
    tables = json.loads(pathlib.Path(sys.argv[1]).read_text())
    pathlib.Path(sys.argv[2]).write_text(markdown(tables))


if __name__ == "__main__":
    main()
