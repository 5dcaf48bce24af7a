"""Reading back everything a container carries: the metadata of a parsed
container with every parameter set, its params maps and the custom entries."""

import ctypes

import pytest
from hypothesis import given, settings, strategies as st

import container_parts as parts
import kiv_binary_format as kbf
from kiv_binary_format import (Algorithm, CompressionParameters, EncParameters, KemParameters,
                               KivBinaryFormat, KivMetadata, SigParameters)

ENC_MAP = {"aad": b"header", "B": b"\x00"}
KEM = (bytes(range(40)), b"C" * 17, {"level": b"\x03"})
SIG = (b"P" * 20, b"S" * 40, {"hash": b"sha256"})
COMPRESSION = ("zstd", 255, 2 ** 64 - 1, {"window": b"\x16"})
CUSTOM = {"note": b"hi", "": b"", "\u00e9t\u00e9": b"\xff\xfe"}
FULL_META = parts.metadata_text(iv=b"\x01" * 12, tag=b"\x02" * 16, params=ENC_MAP, kem=KEM, sig=SIG,
                                compression=COMPRESSION, custom=CUSTOM)

# The same metadata as another producer might write it: other member order,
# whitespace, escapes and members this library ignores.
FOREIGN_META = (
    b'{ "custom" : {"\\u00e9t\\u00e9": "//4=", "note": "aGk=", "": ""},\n'
    b'  "signature_params": {"signature": "' + parts.b64(SIG[1]).encode() + b'", "public_key": "'
    + parts.b64(SIG[0]).encode() + b'", "params": {"hash": "c2hhMjU2"}},\n'
    b'  "kem_params": {"public_key": "' + parts.b64(KEM[0]).encode() + b'", "ciphertext": "'
    + parts.b64(KEM[1]).encode() + b'", "params": {"level": "Aw=="}, "extra": [1, {"x": null}]},\n'
    b'  "compression_params": {"params": {"window": "Fg=="}, "original_size": 18446744073709551615,'
    b' "level": 255, "algorithm": "zstd"},\n'
    b'  "encryption_params": {"tag": "' + parts.b64(b"\x02" * 16).encode() + b'", "iv": "AQEBAQEBAQEBAQEB",'
    b' "params": {"B": "AA==", "aad": "aGVhZGVy"}}, "zzz": true }')


def check_full_metadata(meta):
    """Every field of FULL_META, byte for byte."""
    assert type(meta) is KivMetadata
    enc = meta.enc_params
    assert (enc.iv, enc.tag, enc.params) == (b"\x01" * 12, b"\x02" * 16, ENC_MAP)
    kem = meta.kem_params
    assert (kem.public_key, kem.ciphertext, kem.params) == KEM
    sig = meta.sig_params
    assert (sig.public_key, sig.signature, sig.params) == SIG
    c = meta.compression_params
    assert (c.algorithm, c.level, c.original_size, c.params) == COMPRESSION
    assert meta.custom == CUSTOM
    for value in (enc.params, kem.params, sig.params, c.params, meta.custom):
        assert all(type(k) is str and type(v) is bytes for k, v in value.items())


def c_written_container(metadata: bytes, flags: int, data: bytes) -> bytes:
    """A container written through the C face's metadata constructor, which the module's shared object exports."""
    lib = ctypes.CDLL(kbf.__file__)

    class ByteBuffer(ctypes.Structure):
        _fields_ = [("data", ctypes.POINTER(ctypes.c_uint8)), ("len", ctypes.c_size_t),
                    ("capacity", ctypes.c_size_t)]

    lib.kiv_format_new_with_metadata.restype = ctypes.c_void_p
    lib.kiv_format_new_with_metadata.argtypes = [ctypes.c_uint16, ctypes.c_uint8, ctypes.c_char_p, ctypes.c_size_t,
                                                 ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p]
    lib.kiv_format_to_bytes.restype = ByteBuffer
    lib.kiv_format_to_bytes.argtypes = [ctypes.c_void_p]
    lib.kiv_format_free.argtypes = [ctypes.c_void_p]
    lib.kiv_free_buffer.argtypes = [ByteBuffer]
    handle = lib.kiv_format_new_with_metadata(0x0701, flags, metadata, len(metadata), data, len(data), None)
    assert handle
    buffer = lib.kiv_format_to_bytes(handle)
    try:
        return ctypes.string_at(buffer.data, buffer.len)
    finally:
        lib.kiv_free_buffer(buffer)
        lib.kiv_format_free(handle)


@pytest.mark.parametrize("source", ["c_constructor", "foreign_text"])
def test_everything_a_container_carries_reads_back(source):
    if source == "c_constructor":
        blob = c_written_container(FOREIGN_META, 0xF5, b"payload")
        assert blob == parts.container(FULL_META, b"payload", flags=0xF5)
    else:
        blob = parts.container(FOREIGN_META, b"payload", flags=0xF5)
    container = KivBinaryFormat.from_bytes(blob)
    check_full_metadata(container.metadata)
    assert container.data == b"payload"
    # Built again from what was read, the container is the canonical one.
    rebuilt = KivBinaryFormat.with_flags(container.algorithm, container.flags, container.metadata, container.data)
    assert rebuilt.to_bytes() == container.to_bytes() == parts.container(FULL_META, b"payload", flags=0xF5)


def test_reads_are_fresh_copies():
    container = KivBinaryFormat.from_bytes(parts.container(FULL_META))
    first, second = container.metadata, container.metadata
    assert first is not second
    first.enc_params = EncParameters(b"\x09", b"")
    first.add_custom("note", b"changed")
    assert container.metadata.enc_params.iv == b"\x01" * 12 and container.metadata.custom["note"] == b"hi"
    kem = second.kem_params
    kem.params["level"] = b"\x04"
    assert kem.params == KEM[2] and kem.params is not kem.params
    custom = second.custom
    custom.clear()
    assert second.custom == CUSTOM
    assert container.to_bytes() == parts.container(FULL_META)


def test_params_travel_with_their_record_and_are_replaced_with_it():
    meta = KivBinaryFormat.from_bytes(parts.container(FULL_META)).metadata
    kem = meta.kem_params
    kem.ciphertext = b"new"  # a setter keeps the map
    meta.kem_params = kem
    assert meta.kem_params.params == KEM[2] and meta.kem_params.ciphertext == b"new"
    meta.sig_params = SigParameters(b"k", b"s")  # a constructed record has an empty map
    assert meta.sig_params.params == {}
    meta.add_custom("note", b"replaced")
    meta.add_custom("new", [1, 2])
    assert meta.custom == {**CUSTOM, "note": b"replaced", "new": b"\x01\x02"}
    text = parts.metadata_of(KivBinaryFormat(Algorithm("ml-kem-768"), meta, b"").to_bytes())
    assert text["kem_params"]["params"] == {"level": "Aw=="} and text["signature_params"]["params"] == {}
    assert text["custom"]["note"] == parts.b64(b"replaced")


def test_constructed_objects_have_empty_maps(meta):
    for obj in (EncParameters(b"", b""), KemParameters(b"", b""), SigParameters(b"", b""),
                CompressionParameters("", 0, 0)):
        assert obj.params == {}
    assert meta.custom == {}
    assert KivBinaryFormat(Algorithm("classical"), meta, b"").metadata.custom == {}


def test_new_attributes_are_read_only_with_their_docstrings(fmt):
    owners = [(EncParameters(b"", b""), "params"), (KemParameters(b"", b""), "params"),
              (SigParameters(b"", b""), "params"), (CompressionParameters("", 0, 0), "params"),
              (KivMetadata(EncParameters(b"", b""), None, None, None), "custom"), (fmt, "metadata")]
    for obj, name in owners:
        assert getattr(type(obj), name).__doc__ == ("Get metadata" if name == "metadata" else "")
        for change in (lambda: setattr(obj, name, {}), lambda: delattr(obj, name)):
            with pytest.raises(AttributeError) as info:
                change()
            assert f"'{name}'" in str(info.value) and "not writable" in str(info.value)


maps = st.dictionaries(st.text(max_size=6), st.binary(max_size=12), max_size=3)
pairs = st.tuples(st.binary(max_size=24), st.binary(max_size=24), maps)


@settings(max_examples=60, deadline=None)
@given(iv=st.binary(min_size=1, max_size=16), tag=st.binary(max_size=16), params=maps, kem=st.none() | pairs,
       sig=st.none() | pairs, custom=maps, data=st.binary(max_size=64), flags=st.integers(0, 255),
       compression=st.none() | st.tuples(st.text(max_size=8), st.integers(0, 255), st.integers(0, 2 ** 64 - 1),
                                         maps))
def test_any_container_rebuilds_from_what_it_reads_back(iv, tag, params, kem, sig, custom, data, flags,
                                                         compression):
    meta = parts.metadata_text(iv, tag, kem, sig, compression, custom, params=params)
    blob = parts.container(meta, data, flags=flags)
    c = KivBinaryFormat.from_bytes(blob)
    assert KivBinaryFormat.with_flags(c.algorithm, c.flags, c.metadata, c.data).to_bytes() == c.to_bytes() == blob
    m = c.metadata
    assert (m.enc_params.iv, m.enc_params.tag, m.enc_params.params, m.custom) == (iv, tag, params, custom)
    assert (m.kem_params and (m.kem_params.public_key, m.kem_params.ciphertext, m.kem_params.params)) == kem
    assert (m.sig_params and (m.sig_params.public_key, m.sig_params.signature, m.sig_params.params)) == sig
    got = m.compression_params
    assert (got and (got.algorithm, got.level, got.original_size, got.params)) == compression
