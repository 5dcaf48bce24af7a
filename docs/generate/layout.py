"""The container's byte layout as the core's layout table describes it
(the "layout" list of the JSON kiv_doc_tables prints): each field's name,
where its offset counts from, the offset and the width. A field anchored at
the metadata lies M bytes further than its offset, one anchored at the data
M + D bytes further; the metadata text is M bytes wide and the data D.
Standard library only.
"""
from __future__ import annotations

import dataclasses
import json
import pathlib

# What each anchor adds to a field's offset, as text and as (M, D) counts.
ANCHORS = {"start": ("", (0, 0)), "metadata": (" + M", (1, 0)), "data": (" + M + D", (1, 1))}
VARIABLE_WIDTHS = {"M": (1, 0), "D": (0, 1)}


@dataclasses.dataclass(frozen=True)
class Field:
    name: str
    meaning: str
    anchor: str
    offset: int
    width: int | str  # bytes, or "M" or "D"

    def start(self, m: int, d: int) -> int:
        with_m, with_d = ANCHORS[self.anchor][1]
        return self.offset + with_m * m + with_d * d

    def size(self, m: int, d: int) -> int:
        if isinstance(self.width, int):
            return self.width
        with_m, with_d = VARIABLE_WIDTHS[self.width]
        return with_m * m + with_d * d

    def offset_text(self) -> str:
        return f"{self.offset}{ANCHORS[self.anchor][0]}"

    def width_text(self) -> str:
        return str(self.width)


def load(tables: pathlib.Path) -> list[Field]:
    fields = [Field(**f) for f in json.loads(tables.read_text(encoding="utf-8"))["layout"]]
    for f in fields:
        if f.anchor not in ANCHORS or not (isinstance(f.width, int) or f.width in VARIABLE_WIDTHS):
            raise SystemExit(f"{tables}: field {f.name!r} has an anchor or width this script does not know")
    return fields
