#!/usr/bin/env python3
"""Draws the container's byte layout as an SVG picture, from the core's
layout table (the JSON kiv_doc_tables prints):

    layout_svg.py TABLES.json OUT.svg

One box per field, left to right in rows that fit the site's text column,
its name inside, its offset above its left edge and its width below. Fixed fields grow with their width; the metadata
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
ROW = TOP + HEIGHT + 34  # one row of boxes with its offsets and widths
MARGIN = 12
# The widest the picture may be: the text column of the site's theme at its
# full width (40em), so that it is shown at its own size, never scaled down.
MAX_WIDTH = 640
# Colours are the theme's own (the site shows the picture inline, where its
# CSS variables reach), so that it follows the light and the dark scheme; the
# second colour of each is for the file on its own.
STROKE = "var(--color-foreground-secondary, #334455)"
TEXT = "var(--color-foreground-primary, #000000)"
MUTED = "var(--color-foreground-muted, #556677)"
FILL = {"start": "var(--color-admonition-title-background--note, #dbe8f7)",
        "metadata": "var(--color-admonition-title-background--tip, #e3f1df)",
        "data": "var(--color-admonition-title-background--warning, #f6e6d6)"}
VARIABLE_FILL = "var(--color-background-primary, #ffffff)"


def box_width(field: layout.Field) -> float:
    label = len(field.name) * CHAR + 20
    if isinstance(field.width, str):
        return max(label, 150)
    return max(label, 34 + 22 * math.sqrt(field.width))


def rows(fields: list[layout.Field]) -> list[list[tuple[layout.Field, float]]]:
    """The fields in rows no wider than MAX_WIDTH, in order."""
    out: list[list[tuple[layout.Field, float]]] = [[]]
    used = 0.0
    room = MAX_WIDTH - 2 * MARGIN - 40  # the last offset's text runs past its box
    for f in fields:
        w = box_width(f)
        if out[-1] and used + w > room:
            out.append([])
            used = 0.0
        out[-1].append((f, w))
        used += w
    return out


def picture(fields: list[layout.Field]) -> str:
    lines = rows(fields)
    total = max(sum(w for _, w in line) for line in lines) + 2 * MARGIN + 40
    height = ROW * len(lines)
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{total:.0f}" height="{height}" '
        f'viewBox="0 0 {total:.0f} {height}" font-family="sans-serif" font-size="13" role="img" '
        f'class="layout-picture">',
        "<title>The container's byte layout</title>",
    ]
    for row, line in enumerate(lines):
        x, top = MARGIN, TOP + row * ROW
        for f, w in line:
            variable = isinstance(f.width, str)
            dash = ' stroke-dasharray="5 4"' if variable else ""
            fill = VARIABLE_FILL if variable else FILL[f.anchor]
            parts += [
                f'<rect x="{x:.1f}" y="{top}" width="{w:.1f}" height="{HEIGHT}" style="fill: {fill}; '
                f'stroke: {STROKE}" stroke-width="1.2"{dash}/>',
                f'<text x="{x + w / 2:.1f}" y="{top + HEIGHT / 2 + 5}" text-anchor="middle" '
                f'style="fill: {TEXT}">{escape(f.name)}</text>',
                f'<line x1="{x:.1f}" y1="{top - 12}" x2="{x:.1f}" y2="{top}" style="stroke: {STROKE}"/>',
                f'<text x="{x + 3:.1f}" y="{top - 16}" font-size="11" style="fill: {MUTED}">'
                f'{escape(f.offset_text())}</text>',
                f'<text x="{x + w / 2:.1f}" y="{top + HEIGHT + 20}" text-anchor="middle" font-size="11" '
                f'style="fill: {MUTED}">{escape(f.width_text())} {"byte" if f.width == 1 else "bytes"}</text>',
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
