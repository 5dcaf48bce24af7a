#!/usr/bin/env python3
"""Writes the generated parts of the container page into GENERATED:

    container_pages.py GENERATED      (GENERATED/tables.json must be there)

- layout.md: the byte layout as a table, from the core's layout table
  (tables.json, printed by kiv_doc_tables);
- worked.md: the worked example (tests/vectors/worked.kiv) as a hex dump,
  each row annotated with the field it belongs to, and its metadata text;
- vectors.md: the golden vectors of tests/vectors/manifest.json, two of its
  entries as they are written there, then valid ones with what a reader
  finds in them, damaged ones with the exact error text.

Nothing here types a fact again: offsets and widths come from the layout
table, bytes from the vector files, texts from the manifest.
Standard library only.
"""
from __future__ import annotations

import base64
import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import layout as layout_table  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
VECTORS = ROOT / "tests" / "vectors"
ROW = 16  # bytes per hex dump row


def cell(text: str) -> str:
    """Text for a Markdown table cell."""
    return text.replace("|", "\\|").replace("\n", " ")


def code(text: str) -> str:
    """Inline code in a table cell; backticks inside get a longer fence."""
    fence = "``" if "`" in text else "`"
    return f"{fence} {cell(text)} {fence}" if fence == "``" else f"`{cell(text)}`"


def layout_md(fields: list[layout_table.Field]) -> str:
    rows = ["| Offset | Width | Field | Content |", "|---|---|---|---|"]
    rows += [f"| {f.offset_text()} | {f.width_text()} | {code(f.name)} | {cell(f.meaning)} |" for f in fields]
    return "\n".join(rows) + "\n"


def printable(chunk: bytes) -> str:
    return "".join(chr(b) if 0x20 <= b < 0x7F else "." for b in chunk)


def hex_dump(raw: bytes, fields: list[layout_table.Field], m: int, d: int) -> str:
    """Rows of at most ROW bytes that never cross a field's edge, each naming
    its field on the field's first row; offsets in decimal, as in the layout."""
    lines = []
    for f in fields:
        start, end = f.start(m, d), f.start(m, d) + f.size(m, d)
        for row in range(start, end, ROW):
            chunk = raw[row:min(row + ROW, end)]
            label = f.name if row == start else ""
            lines.append(f"{row:<6}  {chunk.hex(' '):<{ROW * 3 - 1}}  {printable(chunk):<{ROW}}  {label}".rstrip())
    if fields and fields[-1].start(m, d) + fields[-1].size(m, d) != len(raw):
        raise SystemExit("the layout table does not cover the worked example exactly")
    return "\n".join(lines)


def worked_md(fields: list[layout_table.Field], manifest: dict) -> str:
    vector = next(v for v in manifest["vectors"] if v["name"] == "worked")
    raw = (VECTORS / vector["file"]).read_bytes()
    metadata = vector["metadata"]
    data = base64.b64decode(vector["data"])
    m, d = len(metadata.encode()), len(data)
    return (
        f"The worked example, `tests/vectors/{vector['file']}`: {vector['description']}. "
        f"Here M = {m} and D = {d}.\n\n"
        "```text\n"
        f"{'offset':<8}{'bytes':<{ROW * 3 + 1}}{'text':<{ROW + 2}}field\n"
        f"{hex_dump(raw, fields, m, d)}\n"
        "```\n\n"
        f"Its metadata text, {m} bytes:\n\n```json\n{metadata}\n```\n"
    )


# The manifest entries shown whole, one of each kind.
EXAMPLE_ENTRIES = ("flags_f5", "version_2")


def vectors_md(manifest: dict) -> str:
    valid = [v for v in manifest["vectors"] if v["valid"]]
    invalid = [v for v in manifest["vectors"] if not v["valid"]]
    examples = [v for v in manifest["vectors"] if v["name"] in EXAMPLE_ENTRIES]
    out = [
        "`manifest.json` is an object whose `vectors` list has one entry per file, "
        "such as these two:\n",
        "```json\n" + "\n".join(json.dumps(v, ensure_ascii=False, indent=1) for v in examples) + "\n```\n",
        f"{len(valid)} containers a reader must accept:\n",
        "| File | What it holds | Algorithm id | Flags | Payload bytes |",
        "|---|---|---|---|---|",
    ]
    for v in valid:
        size = len(base64.b64decode(v["data"]))
        rewritten = "" if v["rewritten_file"] == v["file"] else f" (written again: `{v['rewritten_file']}`)"
        out.append(f"| `{v['file']}`{rewritten} | {cell(v['description'])} | 0x{v['algorithm_id']:04x} "
                   f"| 0x{v['flags']:02x} | {size} |")
    out += [
        f"\n{len(invalid)} containers a reader must refuse, with exactly this error:\n",
        "| File | What is wrong | Error |",
        "|---|---|---|",
    ]
    out += [f"| `{v['file']}` | {cell(v['description'])} | {code(v['error'])} |" for v in invalid]
    return "\n".join(out) + "\n"


def main(argv: list[str]) -> int:
    generated = pathlib.Path(argv[1])
    fields = layout_table.load(generated / "tables.json")
    manifest = json.loads((VECTORS / "manifest.json").read_text(encoding="utf-8"))
    (generated / "layout.md").write_text(layout_md(fields), encoding="utf-8")
    (generated / "worked.md").write_text(worked_md(fields, manifest), encoding="utf-8")
    (generated / "vectors.md").write_text(vectors_md(manifest), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
