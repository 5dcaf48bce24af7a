"""KivMetadata: copies at every boundary, optional parts, and custom entries."""

import pytest

from container_parts import b64, metadata_of, metadata_text
from kiv_binary_format import (Algorithm, CompressionParameters, EncParameters, FormatFlags, KemParameters,
                               KivBinaryFormat, KivMetadata, SigParameters)

A = Algorithm("ml-kem-768")


def text_of(meta):
    """The metadata text a container built from `meta` carries."""
    blob = KivBinaryFormat(A, meta, b"").to_bytes()
    return blob[12:12 + int.from_bytes(blob[8:12], "little")]


def test_optional_parts_read_none_and_are_left_out(meta):
    assert (meta.kem_params, meta.sig_params, meta.compression_params) == (None, None, None)
    assert text_of(meta) == metadata_text()


def test_all_parts_reach_the_metadata_text():
    meta = KivMetadata(EncParameters(b"\x01\x02\x03\x04", b"\x05"), KemParameters(b"pk", b"ct"),
                       SigParameters(b"vk", b"sg"), CompressionParameters("zstd", 3, 1024))
    assert text_of(meta) == metadata_text(tag=b"\x05", kem=(b"pk", b"ct"), sig=(b"vk", b"sg"),
                                          compression=("zstd", 3, 1024))
    assert type(meta.kem_params) is KemParameters and meta.kem_params.ciphertext == b"ct"
    assert meta.sig_params.signature == b"sg"
    c = meta.compression_params
    assert (c.algorithm, c.level, c.original_size) == ("zstd", 3, 1024)


def test_records_are_copied_in_and_out(enc):
    meta = KivMetadata(enc, None, None, None)
    enc.iv = b"\x09"  # after construction: no effect
    assert meta.enc_params.iv == b"\x01\x02\x03\x04"
    first, second = meta.enc_params, meta.enc_params
    assert first is not second
    first.iv = b"\x08"  # on a read copy: no effect
    assert meta.enc_params.iv == b"\x01\x02\x03\x04"
    replacement = EncParameters(b"\x07", b"")
    meta.enc_params = replacement
    replacement.iv = b"\x06"  # after assignment: no effect
    assert meta.enc_params.iv == b"\x07"


def test_assignment_of_optional_parts(meta):
    meta.kem_params = KemParameters(b"k", b"c")
    assert meta.kem_params.public_key == b"k"
    meta.kem_params = None
    assert meta.kem_params is None
    with pytest.raises(TypeError) as info:
        meta.enc_params = None
    assert info.value.args == ("argument 'enc_params': 'NoneType' object cannot be converted to 'EncParameters'",)
    with pytest.raises(TypeError) as info:
        meta.sig_params = KemParameters(b"", b"")
    assert info.value.args == ("argument 'sig_params': 'KemParameters' object cannot be converted to 'SigParameters'",)
    assert meta.enc_params.iv == b"\x01\x02\x03\x04"


@pytest.mark.parametrize("name", ["enc_params", "kem_params", "sig_params", "compression_params"])
def test_attributes_cannot_be_deleted(meta, name):
    with pytest.raises(AttributeError) as info:
        delattr(meta, name)
    assert info.value.args == ("can't delete attribute",)
    assert getattr(KivMetadata, name).__doc__ == ""


def test_empty_iv_is_held_without_complaint():
    meta = KivMetadata(EncParameters(b"", b""), None, None, None)
    assert meta.enc_params.iv == b""


def test_add_custom_stores_entries_in_the_metadata_text(meta):
    assert meta.add_custom("note", b"hi") is None
    assert meta.add_custom(_key="list", _value=[1, 2, 3]) is None
    assert text_of(meta) == metadata_text(custom={"note": b"hi", "list": b"\x01\x02\x03"})
    assert metadata_of(KivBinaryFormat(A, meta, b"").to_bytes())["custom"] == {"note": b64(b"hi"),
                                                                                "list": b64(b"\x01\x02\x03")}


def test_add_custom_replaces_a_key_and_reaches_later_containers_only(meta):
    before = KivBinaryFormat(A, meta, b"")
    meta.add_custom("note", b"one")
    meta.add_custom("note", b"two")
    after = [KivBinaryFormat(A, meta, b""), KivBinaryFormat.with_flags(A, FormatFlags(), meta, b"")]
    assert "custom" not in metadata_of(before.to_bytes())
    for container in after:
        assert metadata_of(container.to_bytes())["custom"] == {"note": b64(b"two")}
    # Containers read back keep the entries.
    assert metadata_of(KivBinaryFormat.from_bytes(after[0].to_bytes()).to_bytes())["custom"] == {"note": b64(b"two")}


def test_add_custom_escapes_keys_in_the_metadata_text(meta):
    meta.add_custom('q"\\\n\x01é', b"")
    assert text_of(meta) == metadata_text(custom={'q"\\\n\x01é': b""})


def test_add_custom_conversion_failure_stores_nothing(meta):
    with pytest.raises(OverflowError):
        meta.add_custom("k", [1, 300])
    assert "custom" not in metadata_of(KivBinaryFormat(A, meta, b"").to_bytes())
    assert KivMetadata.add_custom.__doc__ is None
    assert KivMetadata.add_custom.__text_signature__ == "($self, _key, _value)"
