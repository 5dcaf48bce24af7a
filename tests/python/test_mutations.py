"""Damaged containers: whatever is changed, reading either succeeds with a
container that writes and reads back, or raises RuntimeError with one of the
texts the format defines. Nothing else may escape, and nothing may crash."""

import hashlib
import re
import struct

from hypothesis import given, settings, strategies as st

import container_parts as parts
from kiv_binary_format import KivBinaryFormat

_B64_FAULT = (r"(Invalid symbol \d+, offset \d+\.|Invalid input length: \d+"
              r"|Invalid last symbol \d+, offset \d+\.|Invalid padding)")
_NAME = r"'.*'"
KNOWN_TEXTS = re.compile("|".join([
    r"Binary format error: Buffer too small: \d+ bytes, minimum 52",
    r"Invalid magic bytes",
    r"Unsupported version: 0x[0-9a-f]+",
    r"Unknown algorithm: Invalid algorithm ID: 0x[0-9a-f]+",
    r"Binary format error: Metadata length exceeds buffer",
    r"Binary format error: Truncated before data length",
    r"Binary format error: Data length overflow",
    r"Binary format error: Length mismatch: expected \d+ bytes, got \d+",
    r"Checksum validation failed",
    r"Metadata validation error: Invalid metadata JSON: [a-z0-9 ,'-]+ at line \d+ column \d+",
    r"Metadata validation error: Metadata must be a JSON object",
    r"Metadata validation error: Missing encryption_params",
    rf"Metadata validation error: Missing metadata field {_NAME}",
    rf"Metadata validation error: Field {_NAME} base64: {_B64_FAULT}",
    rf"Metadata validation error: Param {_NAME} is not a string",
    rf"Metadata validation error: Param {_NAME} base64: {_B64_FAULT}",
    r"Metadata validation error: Encryption IV cannot be empty",
]), re.DOTALL)

RICH = parts.container(
    parts.metadata_text(iv=b"\x00" * 12, tag=b"\xff" * 16, kem=(b"pk", b"ct"), sig=(b"vk", b"sg"),
                        compression=("zstd", 3, 1024), custom={"note": b"hi"}),
    data=b"payload bytes")
SEEDS = [parts.container(), RICH, parts.container(data=b"")]


def read_or_known_error(blob: bytes) -> None:
    try:
        fmt = KivBinaryFormat.from_bytes(blob)
    except RuntimeError as e:
        assert type(e) is RuntimeError and len(e.args) == 1
        assert KNOWN_TEXTS.fullmatch(str(e)), str(e)
        return
    fmt.validate()
    again = fmt.to_bytes()
    assert KivBinaryFormat.from_bytes(again).to_bytes() == again
    assert fmt.total_size() == len(again)


def rechecksummed(prefix: bytes) -> bytes:
    """A container whose checksum is right for the damaged prefix, so the
    reader gets past the digest to the deeper checks."""
    return prefix + hashlib.sha256(prefix).digest()


edits = st.lists(st.tuples(st.integers(0, 10_000), st.integers(0, 255)), min_size=1, max_size=8)


@settings(max_examples=300, deadline=None)
@given(seed=st.sampled_from(SEEDS), edits=edits, cut=st.integers(0, 200), tail=st.binary(max_size=8))
def test_overwritten_truncated_or_extended_containers(seed, edits, cut, tail):
    blob = bytearray(seed)
    for offset, value in edits:
        blob[offset % len(blob)] = value
    read_or_known_error(bytes(blob))
    read_or_known_error(bytes(blob[:max(0, len(blob) - cut)]))
    read_or_known_error(bytes(blob) + tail)


@settings(max_examples=300, deadline=None)
@given(seed=st.sampled_from(SEEDS), edits=edits, insert=st.binary(max_size=6), at=st.integers(0, 10_000))
def test_damaged_metadata_behind_a_valid_checksum(seed, edits, insert, at):
    (m,) = struct.unpack_from("<I", seed, 8)
    text = bytearray(seed[12:12 + m])
    for offset, value in edits:
        text[offset % len(text)] = value
    position = at % (len(text) + 1)
    text[position:position] = insert
    data_part = seed[12 + m:-32]
    prefix = seed[:8] + struct.pack("<I", len(text)) + bytes(text) + data_part
    read_or_known_error(rechecksummed(prefix))


@settings(max_examples=200, deadline=None)
@given(seed=st.sampled_from(SEEDS), field=st.sampled_from(["version", "algorithm", "flags", "m", "d"]),
       value=st.integers(0, 2 ** 64 - 1))
def test_header_fields_set_to_any_value(seed, field, value):
    blob = bytearray(seed)
    (m,) = struct.unpack_from("<I", seed, 8)
    if field == "version":
        blob[4] = value & 0xFF
    elif field == "algorithm":
        struct.pack_into("<H", blob, 5, value & 0xFFFF)
    elif field == "flags":
        blob[7] = value & 0xFF
    elif field == "m":
        struct.pack_into("<I", blob, 8, value & 0xFFFFFFFF)
    else:
        struct.pack_into("<Q", blob, 12 + m, value)
    read_or_known_error(bytes(blob))
    read_or_known_error(rechecksummed(bytes(blob[:-32])))
