"""EncParameters, KemParameters, SigParameters and CompressionParameters."""

import pytest

from kiv_binary_format import CompressionParameters, EncParameters, KemParameters, SigParameters

BYTE_CLASSES = [
    (EncParameters, ("iv", "tag")),
    (KemParameters, ("public_key", "ciphertext")),
    (SigParameters, ("public_key", "signature")),
]


@pytest.mark.parametrize("cls, fields", BYTE_CLASSES)
def test_byte_fields_read_back_as_new_bytes(cls, fields):
    obj = cls([1, 2, 3], bytearray(b"\x09"))
    first, second = fields
    assert getattr(obj, first) == b"\x01\x02\x03" and getattr(obj, second) == b"\x09"
    assert type(getattr(obj, first)) is bytes
    empty = cls(b"", b"")
    assert getattr(empty, first) == b"" and getattr(empty, second) == b""
    assert cls(**{first: b"a", second: b"b"}).__getattribute__(second) == b"b"


@pytest.mark.parametrize("cls, fields", BYTE_CLASSES)
def test_byte_fields_assignment_and_deletion(cls, fields):
    source = bytearray(b"\x05")
    obj = cls(source, b"")
    source[0] = 6  # the object holds its own copy
    name = fields[0]
    assert getattr(obj, name) == b"\x05"
    setattr(obj, name, (7, 8))
    assert getattr(obj, name) == b"\x07\x08"
    with pytest.raises(TypeError) as info:
        setattr(obj, name, "text")
    assert info.value.args == (f"argument '{name}': a str cannot be converted to a byte sequence",)
    with pytest.raises(OverflowError):
        setattr(obj, name, [300])
    assert getattr(obj, name) == b"\x07\x08"  # a failed assignment keeps the old value
    with pytest.raises(AttributeError) as info:
        delattr(obj, name)
    assert info.value.args == ("can't delete attribute",)
    assert getattr(cls, name).__doc__ == ""


def test_enc_to_dict_is_a_fresh_copy():
    enc = EncParameters(b"\x01", b"\x02")
    d = enc.to_dict()
    assert d == {"iv": b"\x01", "tag": b"\x02"}
    d["iv"] = b"changed"
    assert enc.iv == b"\x01" and enc.to_dict() is not enc.to_dict()
    assert EncParameters.to_dict.__doc__ is None and EncParameters.to_dict.__text_signature__ == "($self)"
    assert not hasattr(KemParameters, "to_dict") and not hasattr(CompressionParameters, "to_dict")


def test_compression_parameters_ranges():
    c = CompressionParameters("zstd", 255, 2 ** 64 - 1)
    assert (c.algorithm, c.level, c.original_size) == ("zstd", 255, 2 ** 64 - 1)
    assert CompressionParameters("ü", True, 0).level == 1
    c.level = 0
    c.original_size = 5
    c.algorithm = "lz4"
    assert (c.algorithm, c.level, c.original_size) == ("lz4", 0, 5)
    with pytest.raises(OverflowError) as info:
        c.level = 300
    assert info.value.args == ("out of range integral type conversion attempted",)
    assert c.level == 0
    with pytest.raises(TypeError) as info:
        c.algorithm = b"x"
    assert info.value.args == ("argument 'algorithm': 'bytes' object cannot be converted to 'str'",)
    for name in ("algorithm", "level", "original_size"):
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(c, name)


def test_original_size_accepts_index_objects():
    class Size:
        def __index__(self):
            return 2 ** 63

    assert CompressionParameters("z", 0, Size()).original_size == 2 ** 63
