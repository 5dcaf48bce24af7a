"""Texts shown on a terminal or in a line of text: paths and verdicts, which
hold whatever bytes a store's names and containers hold.

A control character or a bidirectional control would move the cursor, forge
a line or reorder what the reader sees, so each is shown as its escape (C0
controls and DEL as \\xHH; C1 controls and the bidirectional controls as
\\uHHHH; a byte of a name that is not UTF-8, which Python holds as a
surrogate escape, as \\xHH), and a text past LIMIT characters keeps its first
LIMIT and ends with its length, as kiv shows texts. JSON output is not shown
through here: json escapes control characters itself and is never cut.
"""

import re

LIMIT = 1000
ELLIPSIS = "\u2026"

_ESCAPED = re.compile("[\x00-\x1f\x7f-\x9f\u202a-\u202e\u2066-\u2069\udc80-\udcff]")


def _escape(found: "re.Match[str]") -> str:
    code = ord(found.group())
    if code < 0x80:
        return f"\\x{code:02x}"
    if 0xDC80 <= code <= 0xDCFF:  # the byte it stands for
        return f"\\x{code - 0xDC00:02x}"
    return f"\\u{code:04x}"


def shown(text: str) -> str:
    """`text` as it may be written to a terminal or a line of text output."""
    cut = f"{ELLIPSIS} ({len(text)} characters)" if len(text) > LIMIT else ""
    return _ESCAPED.sub(_escape, text[:LIMIT]) + cut
