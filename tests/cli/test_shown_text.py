"""Texts kiv prints as lines (file names, verdicts that repeat a member
name, messages) show control and bidirectional characters escaped and are
cut past 1,000 characters, by the table that kiv-audit shares; JSON output
is JSON's own escaping, whole."""
import json
import os
from pathlib import Path

import pytest

from container_parts import container, metadata_text

TABLE = json.loads((Path(__file__).resolve().parent.parent / "vectors" / "shown_text_cases.json")
                   .read_text(encoding="utf-8"))
CASES = [(bytes.fromhex(c["input_hex"]) if "input_hex" in c else c["input"].encode(), c["shown"])
         for c in TABLE["cases"]]


def test_every_case_of_the_table_as_a_file_name(kiv, tmp_path):
    """Each input names a file that does not exist: one message line each, the name shown by the rule."""
    names = [raw for raw, _ in CASES if raw]
    result = kiv("verify", *[os.fsdecode(n) for n in names], cwd=tmp_path)
    lines = result.stderr.decode().split("\n")
    assert lines.pop() == "" and len(lines) == len(names)
    for line, (raw, shown) in zip(lines, [c for c in CASES if c[0]]):
        reason = "File name too long" if len(raw) > 255 else "No such file or directory"
        assert line == f"kiv: {shown}: {reason}", raw


def hostile_container():
    """A container whose verdict repeats a custom key holding ESC, CR, LF and U+202E."""
    key = "\x1b[2J\r\nfake.kiv: OK\u202e"
    doc = json.loads(metadata_text())
    doc["custom"] = {key: 5}
    return container(json.dumps(doc, ensure_ascii=False).encode()), key


def test_a_verdict_repeating_a_member_name_is_escaped_in_lines_and_exact_in_json(kiv, tmp_path):
    data, key = hostile_container()
    path = tmp_path / "c.kiv"
    path.write_bytes(data)
    escaped = "\\x1b[2J\\x0d\\x0afake.kiv: OK\\u202e"
    verify = kiv("verify", path)
    assert verify.stdout.decode() == f"{path}: Metadata validation error: Param '{escaped}' is not a string\n"
    inspect = kiv("inspect", path).stdout.decode()
    assert f"  verdict       Metadata validation error: Param '{escaped}' is not a string\n" in inspect
    assert "\x1b" not in inspect and "\u202e" not in inspect
    unpack = kiv("unpack", path, tmp_path / "out")
    assert unpack.stderr.decode() == f"kiv: {path}: Metadata validation error: Param '{escaped}' is not a string\n"
    line = json.loads(kiv("inspect", "--json", path).stdout)
    assert line["error"] == f"Metadata validation error: Param '{key}' is not a string"


def test_json_keeps_long_and_odd_file_names_whole(kiv, tmp_path):
    odd = "a\x1b\n\u202e" + "é" * 250
    result = kiv("inspect", "--json", odd, cwd=tmp_path)
    assert json.loads(result.stdout)["file"] == odd
    assert "\\u001b\\n" in result.stdout.decode()
    assert result.stderr.decode() == f"kiv: a\\x1b\\x0a\\u202e{'é' * 250}: File name too long\n"
