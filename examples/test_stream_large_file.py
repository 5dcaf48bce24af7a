"""Forgeries of a stream_large_file.py container, each refused by receive()
with no output left behind, and by what; honest round trips over payloads of
several chunks."""

import os

import pytest
from cryptography.exceptions import InvalidTag

import stream_large_file as recipe
from forgeries import (add_custom, change_iv, rebuilt, set_compression, shifted, spaced, text_of, with_duplicated_iv,
                       with_text)
from kiv_binary_format import KivBinaryFormat

KEY = os.urandom(32)
NOT_CANONICAL = "Metadata validation error: Metadata is not in canonical form"


@pytest.fixture(scope="module")
def sent(tmp_path_factory):
    """A payload of three chunks and a bit, and its container."""
    folder = tmp_path_factory.mktemp("sent")
    payload, container = folder / "payload.bin", folder / "payload.kiv"
    payload.write_bytes(os.urandom(3 * recipe.CHUNK + 123))
    recipe.send(KEY, str(payload), str(container))
    return payload.read_bytes(), container.read_bytes()


def flip_payload_byte(blob: bytes) -> bytes:
    """One ciphertext byte changed, the checksum left as it was."""
    at = len(blob) - 32 - 1000
    return blob[:at] + bytes([blob[at] ^ 1]) + blob[at + 1:]


def changed_ciphertext(blob: bytes) -> bytes:
    """One ciphertext byte changed, the container written again."""
    data = KivBinaryFormat.from_bytes(blob).data
    return rebuilt(blob, data=data[:1000] + bytes([data[1000] ^ 1]) + data[1001:])


FORGERIES = [
    ("flag byte 0x00", lambda b: rebuilt(b, flags=0x00), ValueError,
     "flag byte 0x00: only additional authentication (0x04) is accepted"),
    ("flag byte 0x06", lambda b: rebuilt(b, flags=0x06), ValueError,
     "flag byte 0x06: only additional authentication (0x04) is accepted"),
    ("custom added", lambda b: rebuilt(b, change=add_custom("filename", b"../../.bashrc")), InvalidTag, None),
    ("compression added", lambda b: rebuilt(b, change=set_compression(1)), InvalidTag, None),
    ("iv changed", lambda b: rebuilt(b, change=change_iv), InvalidTag, None),
    ("tag changed", lambda b: rebuilt(b, tag=bytes(16)), InvalidTag, None),
    ("ciphertext changed, checksum recomputed", changed_ciphertext, InvalidTag, None),
    ("one payload byte moved into the tag", lambda b: shifted(b, 1), ValueError, "a GCM tag of 17 bytes, not 16"),
    ("white space in the text", lambda b: with_text(b, spaced(text_of(b))), ValueError, NOT_CANONICAL),
    ("duplicated iv, garbage first", lambda b: with_text(b, with_duplicated_iv(text_of(b))), ValueError,
     NOT_CANONICAL),
    ("relabelled Classical", lambda b: rebuilt(b, algorithm="classical"), ValueError, "not an ML-KEM-768 container"),
    ("a byte changed, checksum not recomputed", flip_payload_byte, RuntimeError, "Checksum validation failed"),
]


@pytest.mark.parametrize("name, forge, refusal, text", FORGERIES, ids=[f[0] for f in FORGERIES])
def test_every_forgery_is_refused_and_leaves_nothing(sent, tmp_path, name, forge, refusal, text):
    _, blob = sent
    forged = tmp_path / "forged.kiv"
    forged.write_bytes(forge(blob))
    with pytest.raises(refusal) as info:
        recipe.receive(KEY, str(forged), str(tmp_path / "out.bin"))
    assert type(info.value) is refusal
    if text is not None:
        assert str(info.value) == text
    assert sorted(p.name for p in tmp_path.iterdir()) == ["forged.kiv"]


def test_round_trip_and_the_context(sent, tmp_path):
    payload, _ = sent
    source, container, out = tmp_path / "p.bin", tmp_path / "p.kiv", tmp_path / "out.bin"
    source.write_bytes(payload)
    recipe.send(KEY, str(source), str(container), context=b"backups/p.bin")
    with pytest.raises(InvalidTag):
        recipe.receive(KEY, str(container), str(out), context=b"backups/q.bin")
    assert not out.exists()
    recipe.receive(KEY, str(container), str(out), context=b"backups/p.bin")
    assert out.read_bytes() == payload


@pytest.mark.parametrize("size", [0, 1, recipe.CHUNK, recipe.CHUNK + 1])
def test_payloads_of_any_length(tmp_path, size):
    source, container, out = tmp_path / "p.bin", tmp_path / "p.kiv", tmp_path / "out.bin"
    source.write_bytes(os.urandom(size))
    recipe.send(KEY, str(source), str(container))
    recipe.receive(KEY, str(container), str(out))
    assert out.read_bytes() == source.read_bytes()
