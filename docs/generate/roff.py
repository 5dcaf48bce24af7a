"""Turns the small Markdown of the command pages into a man page (roff, man
macros): headings, paragraphs, `- ` lists, `term` / `: definition` pairs,
fenced code blocks, tables (for tbl, which man runs when the page's first
line asks for it), and inline `code`, **bold**, *italic* and [links](url).
Anything else is written as plain text. Standard library only.
"""
from __future__ import annotations

import dataclasses
import re

INLINE = re.compile(r"`([^`]+)`|\*\*(.+?)\*\*|\*(.+?)\*|\[([^\]]+)\]\([^)]+\)")


@dataclasses.dataclass
class Title:
    name: str
    section: int
    source: str
    manual: str
    summary: str


def escape(text: str, literal: bool = False) -> str:
    """Plain text for roff; in literal text (code) every '-' is a minus sign,
    as options must be to be typed or searched as shown."""
    text = text.replace("\\", "\\e")
    return text.replace("-", "\\-") if literal else text


def inline(text: str) -> str:
    out, last = [], 0
    for match in INLINE.finditer(text):
        out.append(escape(text[last:match.start()]))
        code, bold, italic, link = match.groups()
        if code is not None:
            out.append("\\fB" + escape(code, literal=True) + "\\fR")
        elif bold is not None:
            out.append("\\fB" + escape(bold) + "\\fR")
        elif italic is not None:
            out.append("\\fI" + escape(italic) + "\\fR")
        else:
            out.append(escape(link))
        last = match.end()
    out.append(escape(text[last:]))
    return "".join(out)


def line(text: str) -> str:
    """A text line that roff will not read as a request."""
    return "\\&" + text if text.startswith((".", "'")) else text


def blocks(markdown: str) -> list[list[str]]:
    """The Markdown cut into blocks: fenced code whole, else runs of lines
    between blank lines."""
    out: list[list[str]] = []
    current: list[str] = []
    fenced = False
    for raw in markdown.split("\n"):
        if raw.startswith("```"):
            current.append(raw)
            fenced = not fenced
            if not fenced:
                out.append(current)
                current = []
        elif fenced or raw.strip():
            current.append(raw)
        elif current:
            out.append(current)
            current = []
    if current:
        out.append(current)
    return out


def list_items(lines: list[str]) -> list[str]:
    items: list[str] = []
    for raw in lines:
        if raw.startswith("- "):
            items.append(raw[2:].strip())
        else:
            items[-1] += " " + raw.strip()
    return items


def table(lines: list[str]) -> list[str]:
    """A Markdown table (header, |---| line, rows) for tbl: the header in
    bold, every cell a text block that wraps within its column. Each column
    but the last is as wide as its longest word, so that no name is broken;
    the last takes the width that is left."""
    rows = [[cell.strip() for cell in raw.strip().strip("|").split("|")] for raw in lines]
    header, body = rows[0], rows[2:]

    def cell(text: str) -> str:
        return "T{\n" + line(inline(text)) + "\nT}" if text else ""

    def plain_width(text: str) -> int:
        return len(INLINE.sub(lambda m: next(g for g in m.groups() if g is not None), text))

    widths = [max(plain_width(word) for row in rows[:1] + body for word in row[i].split() or [""])
              for i in range(len(header) - 1)]
    formats = [f"lw({width}n)" for width in widths] + ["lx"]
    out = [".PP", ".TS", " ".join(f.replace("l", "lB", 1) for f in formats), " ".join(formats) + "."]
    out.append("\t".join(line(inline(text)) for text in header))
    out += ["\t".join(cell(text) for text in row) for row in body]
    return out + [".TE"]


def block(lines: list[str]) -> list[str]:
    first = lines[0]
    if first.startswith("|"):
        return table(lines)
    if first.startswith("```"):
        body = [line(escape(text, literal=True)) for text in lines[1:-1]]
        return [".PP", ".RS 4", ".nf", *body, ".fi", ".RE"]
    if first.startswith("## "):
        return [".SH " + inline(first[3:].upper())]
    if first.startswith("### "):
        return [".SS " + inline(first[4:])]
    if first.startswith("- "):
        # Items close together, as a list reads; the space before the list stays.
        items = [[".IP \\(bu 2", line(inline(item))] for item in list_items(lines)]
        return items[0] + [".PD 0"] + [part for item in items[1:] for part in item] + [".PD"]
    if len(lines) >= 2 and lines[1].startswith(": "):
        definition = " ".join([lines[1][2:]] + [text.strip() for text in lines[2:]])
        return [".TP", line(inline(first)), line(inline(definition))]
    return [".PP", line(inline(" ".join(text.strip() for text in lines)))]


def page(title: Title, markdown: str) -> str:
    parts = [block(lines) for lines in blocks(markdown)]
    # The first line names the preprocessors man must run: tbl, for tables.
    out = ["'\\\" t"] if any(part[:2] == [".PP", ".TS"] for part in parts) else []
    out += [
        f'.TH {title.name.upper()} {title.section} "" "{title.source}" "{title.manual}"',
        # Left-aligned and never hyphenated: option names and texts read, and
        # can be searched for, as typed.
        ".ad l",
        ".nh",
        ".SH NAME",
        f"{escape(title.name)} \\- {inline(title.summary)}",
    ]
    for part in parts:
        out += part
    return "\n".join(out) + "\n"
