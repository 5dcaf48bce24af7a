"""Texts shown on a terminal or in a line of text: paths and verdicts, which
hold whatever bytes a store's names and containers hold.

A control character (C0, DEL, C1) or a bidirectional control would move the
cursor, forge a line or reorder what the reader sees, so each is shown as its
escape; a text past LIMIT characters is cut, with its length. JSON output is
not shown through here: json escapes control characters itself and is never
cut.
"""

import re

LIMIT = 1000
ELLIPSIS = "\u2026"

_CONTROLS = re.compile("[\x00-\x1f\x7f-\x9f\u202a-\u202e\u2066-\u2069]")


def _escape(found: "re.Match[str]") -> str:
    code = ord(found.group())
    return f"\\x{code:02x}" if code < 0x100 else f"\\u{code:04x}"


def shown(text: str) -> str:
    """`text` as it may be written to a terminal or a line of text output."""
    if len(text) > LIMIT:
        text = f"{text[:LIMIT]}{ELLIPSIS} ({len(text):,} characters)"
    return _CONTROLS.sub(_escape, text)
