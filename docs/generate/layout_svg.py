#!/usr/bin/env python3
"""Draws the container's byte layout as an SVG picture, from the core's
layout table (the JSON kiv_doc_tables prints):

    layout_svg.py TABLES.json OUT.svg

One box per field, left to right, its name inside, its offset above its left
edge and its width below. Fixed fields grow with their width; the metadata
text and the data, whose widths vary, are drawn with open dashed ends.
Standard library only.
"""
from __future__ import annotations

import math
import pathlib
import sys
from xml.sax.saxutils import escape

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import layout  # noqa: E402

CHAR = 7.2        # width of one character of the labels, in pixels (13px sans-serif)
HEIGHT = 46       # box height
TOP = 34          # room above the boxes for the offsets
MARGIN = 12
FILL = {"start": "#dbe8f7", "metadata": "#e3f1df", "data": "#f6e6d6"}
VARIABLE_FILL = "#ffffff"


def box_width(field: layout.Field) -> float:
    label = len(field.name) * CHAR + 20
    if isinstance(field.width, str):
        return max(label, 150)
    return max(label, 34 + 22 * math.sqrt(field.width))


def picture(fields: list[layout.Field]) -> str:
    widths = [box_width(f) for f in fields]
    total = sum(widths) + 2 * MARGIN + 40  # room for the last offset's text
    height = TOP + HEIGHT + 34
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{total:.0f}" height="{height}" '
        f'viewBox="0 0 {total:.0f} {height}" font-family="sans-serif" font-size="13" role="img">',
        "<title>The container's byte layout</title>",
        f'<rect width="{total:.0f}" height="{height}" fill="#ffffff"/>',
    ]
    x = MARGIN
    for f, w in zip(fields, widths):
        variable = isinstance(f.width, str)
        dash = ' stroke-dasharray="5 4"' if variable else ""
        fill = VARIABLE_FILL if variable else FILL[f.anchor]
        parts += [
            f'<rect x="{x:.1f}" y="{TOP}" width="{w:.1f}" height="{HEIGHT}" fill="{fill}" '
            f'stroke="#334455" stroke-width="1.2"{dash}/>',
            f'<text x="{x + w / 2:.1f}" y="{TOP + HEIGHT / 2 + 5}" text-anchor="middle">{escape(f.name)}</text>',
            f'<line x1="{x:.1f}" y1="{TOP - 12}" x2="{x:.1f}" y2="{TOP}" stroke="#334455"/>',
            f'<text x="{x + 3:.1f}" y="{TOP - 16}" font-size="11" fill="#334455">{escape(f.offset_text())}</text>',
            f'<text x="{x + w / 2:.1f}" y="{TOP + HEIGHT + 20}" text-anchor="middle" font-size="11" '
            f'fill="#556677">{escape(f.width_text())} {"byte" if f.width == 1 else "bytes"}</text>',
        ]
        x += w
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def main(argv: list[str]) -> int:
    fields = layout.load(pathlib.Path(argv[1]))
    pathlib.Path(argv[2]).write_text(picture(fields), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
