"""enc_structure, sig_structure and canonical on KivBinaryFormat and
ContainerReader: the bytes against the standard-library construction the
golden vectors are made with, on random containers with every optional part,
whole and streamed; external_aad's types; the sender's order; and what is not
canonical."""

import copy
import io
import json
import pickle

import pytest
from hypothesis import given, settings, strategies as st

import container_parts as parts
from conftest import VECTORS
import kiv_binary_format as kbf
from kiv_binary_format import Algorithm, EncParameters, KivBinaryFormat, KivMetadata, SigParameters
from make_vectors import auth_structures

NOT_CANONICAL = "Metadata validation error: Metadata is not in canonical form"

# Keys that need escaping or are far from ASCII, among ordinary ones.
keys = st.sampled_from(["", "a", "\x00", "\x1b[31m", "\u200fevil\u202e", "\u00e9t\u00e9", "\U0001f600", "B"]) | st.text(
    max_size=6)
byte_maps = st.dictionaries(keys, st.binary(max_size=12), max_size=3)
small = st.binary(max_size=24)


@settings(max_examples=80, deadline=None)
@given(iv=st.binary(min_size=1, max_size=16), tag=small, params=byte_maps,
       kem=st.none() | st.tuples(small, small, byte_maps), sig=st.none() | st.tuples(small, small, byte_maps),
       compression=st.none() | st.tuples(st.text(max_size=6), st.integers(0, 255), st.integers(0, 2 ** 64 - 1),
                                         byte_maps),
       custom=byte_maps, flags=st.integers(0, 255), data=st.binary(max_size=200), aad=st.binary(max_size=20),
       algorithm=st.sampled_from([0x0050, 0x0701, 0x0801, 0x0905]))
def test_structures_of_any_container_are_the_construction(iv, tag, params, kem, sig, compression, custom, flags,
                                                          data, aad, algorithm):
    blob = parts.container(parts.metadata_text(iv, tag, kem, sig, compression, custom, params), data,
                           algorithm=algorithm, flags=flags)
    expected = auth_structures(blob, aad)
    read = KivBinaryFormat.from_bytes(blob)
    assert read.canonical
    assert read.enc_structure(aad).hex() == expected["enc_structure"]
    assert read.sig_structure(external_aad=aad).hex() == expected["sig_structure"]
    # The same record built from its parts has the same structures.
    built = KivBinaryFormat.with_flags(read.algorithm, read.flags, read.metadata, read.data)
    assert built.canonical
    assert built.enc_structure(aad) == read.enc_structure(aad) and built.sig_structure(aad) == read.sig_structure(aad)
    # And streamed, from the head read at open.
    with kbf.open(io.BytesIO(blob)) as reader:
        assert reader.canonical
        assert reader.enc_structure(aad).hex() == expected["enc_structure"]
        assert (reader.sig_structure_prefix(aad) + reader.read()).hex() == expected["sig_structure"]


@pytest.mark.parametrize("aad", [b"obj", bytearray(b"obj"), memoryview(b"xobjx")[1:4], memoryview(bytearray(b"obj"))],
                         ids=["bytes", "bytearray", "memoryview", "memoryview of bytearray"])
def test_external_aad_is_any_bytes_like_object(fmt, aad):
    plain = fmt.enc_structure()
    with_aad = fmt.enc_structure(aad)
    assert with_aad == plain[:-8] + (3).to_bytes(8, "little") + b"obj"
    assert fmt.sig_structure(aad) == fmt.sig_structure(b"obj")
    assert fmt.enc_structure(external_aad=b"") == plain and len(plain) == 110


@pytest.mark.parametrize("aad, text", [
    ("obj", "argument 'external_aad': 'str' object cannot be converted to 'bytes-like object'"),
    (None, "argument 'external_aad': 'NoneType' object cannot be converted to 'bytes-like object'"),
    ([1, 2], "argument 'external_aad': 'list' object cannot be converted to 'bytes-like object'"),
])
def test_external_aad_that_is_not_bytes_like(fmt, aad, text):
    for make in (fmt.enc_structure, fmt.sig_structure):
        with pytest.raises(TypeError) as info:
            make(aad)
        assert info.value.args == (text,)
    with pytest.raises(TypeError) as info:
        fmt.enc_structure(b"", b"")
    assert info.value.args == ("KivBinaryFormat.enc_structure() takes from 0 to 1 positional arguments but 2 were given",)


def test_the_sender_authenticates_before_it_has_the_tag_or_the_signature():
    alg = Algorithm("ml-kem-768")

    def record(tag, signature, data):
        enc = EncParameters(b"\x01\x02\x03\x04", tag)
        return KivBinaryFormat(alg, KivMetadata(enc, None, SigParameters(b"pk", signature), None), data)

    draft, sent = record(b"", b"", b""), record(b"T" * 16, b"S" * 8, b"ciphertext")
    assert draft.enc_structure(b"ctx") == sent.enc_structure(b"ctx")
    assert record(b"T" * 16, b"", b"ciphertext").sig_structure() == sent.sig_structure()
    # The signature covers the tag and the data.
    assert record(b"U" * 16, b"", b"ciphertext").sig_structure() != sent.sig_structure()
    assert record(b"T" * 16, b"", b"Ciphertext").sig_structure() != sent.sig_structure()


def test_a_container_read_from_another_layout_has_no_structures():
    read = KivBinaryFormat.from_bytes((VECTORS / "foreign_layout.kiv").read_bytes())
    assert read.canonical is False
    for make in (read.enc_structure, read.sig_structure):
        with pytest.raises(ValueError) as info:
            make()
        assert info.value.args == (NOT_CANONICAL,)
    # Written again (as pickle and copy do), it is canonical.
    for again in (KivBinaryFormat.from_bytes(read.to_bytes()), pickle.loads(pickle.dumps(read)), copy.copy(read)):
        assert again.canonical and again == read
    with pytest.raises(AttributeError):
        read.canonical = True


def test_a_container_that_cannot_be_written_has_no_structures(alg):
    empty_iv = KivBinaryFormat(alg, KivMetadata(EncParameters(b"", b""), None, None, None), b"")
    with pytest.raises(ValueError) as info:
        empty_iv.sig_structure()
    assert info.value.args == ("Metadata validation error: Encryption IV cannot be empty",)


MANIFEST = [v for v in json.loads((VECTORS / "manifest.json").read_text(encoding="utf-8"))["vectors"] if v["valid"]]


@pytest.mark.parametrize("vector", MANIFEST, ids=[v["name"] for v in MANIFEST])
def test_a_streamed_container_has_the_records_structures(vector):
    blob = (VECTORS / vector["file"]).read_bytes()
    record = KivBinaryFormat.from_bytes(blob)
    with kbf.open(io.BytesIO(blob)) as reader:
        assert reader.canonical is vector["canonical"]
        if not vector["canonical"]:
            for make in (reader.enc_structure, reader.sig_structure_prefix):
                with pytest.raises(ValueError) as info:
                    make()
                assert info.value.args == (NOT_CANONICAL,)
            return
        assert reader.enc_structure().hex() == vector["enc_structure"]
        prefix = reader.sig_structure_prefix(external_aad=bytearray(b"ctx"))
        # The same before the payload is read and after the end has been checked.
        assert prefix + reader.read() == record.sig_structure(b"ctx")
        assert reader.enc_structure(b"ctx") == record.enc_structure(b"ctx")
        assert reader.sig_structure_prefix(b"ctx") == prefix
        with pytest.raises(TypeError):
            reader.enc_structure("ctx")
