"""Values as users reach for them: the registry by id, equality and hashing by
value, pickling and copying of every class, the metadata's JSON form, and the
flag byte as an int."""

import copy
import operator
import pickle
import struct

import pytest
from hypothesis import given, settings, strategies as st

import container_parts as parts
from conftest import VECTORS
from test_vectors import MANIFEST
from kiv_binary_format import (Algorithm, CompressionParameters, EncParameters, FormatFlags, KemParameters,
                               KivBinaryFormat, KivMetadata, SigParameters)

VALID = [v for v in MANIFEST if v["valid"]]
# Every damaged vector refused for its metadata: the fault from_json must give too.
METADATA_FAULTS = [v for v in MANIFEST if not v["valid"] and v["error"].startswith("Metadata validation error")
                   and v["error"] != "Metadata validation error: Encryption IV cannot be empty"]


def read(vector) -> KivBinaryFormat:
    return KivBinaryFormat.from_bytes((VECTORS / vector["file"]).read_bytes())


def metadata_text_of(blob: bytes) -> bytes:
    (length,) = struct.unpack_from("<I", blob, 8)
    return blob[12:12 + length]


# -- the registry --------------------------------------------------------------------------------------------------

def test_every_algorithm_by_id_in_id_order():
    every = Algorithm.all()
    assert len(every) == 47 and every is not Algorithm.all()
    assert [a.id for a in every] == sorted(a.id for a in every)
    for a in every:
        assert Algorithm.from_id(a.id) == a and Algorithm.from_id(a.id).name == a.name
    assert Algorithm.from_id(0x0701) == Algorithm("ML-KEM-768")


@pytest.mark.parametrize("value, error, text", [
    (0x52, ValueError, "Unknown algorithm: Invalid algorithm ID: 0x52"),
    (0, ValueError, "Unknown algorithm: Invalid algorithm ID: 0x0"),
    (0xFFFF, ValueError, "Unknown algorithm: Invalid algorithm ID: 0xffff"),
    (0x10000, ValueError, "Unknown algorithm: Invalid algorithm ID: 0x10000"),
    (-1, ValueError, "Unknown algorithm: Invalid algorithm ID: -0x1"),
    (True, ValueError, "Unknown algorithm: Invalid algorithm ID: 0x1"),
    ("0x0701", TypeError, "argument 'id': 'str' object cannot be converted to 'int'"),
    (1793.0, TypeError, "argument 'id': 'float' object cannot be converted to 'int'"),
    (None, TypeError, "argument 'id': 'NoneType' object cannot be converted to 'int'"),
])
def test_from_id_refuses_what_is_no_registered_id(value, error, text):
    with pytest.raises(error) as info:
        Algorithm.from_id(value)
    assert type(info.value) is error and str(info.value) == text


def test_from_id_says_what_a_reader_says_of_the_same_id():
    blob = parts.container(algorithm=0x52)
    with pytest.raises(RuntimeError) as read_error:
        KivBinaryFormat.from_bytes(blob)
    with pytest.raises(ValueError) as lookup_error:
        Algorithm.from_id(0x52)
    assert str(read_error.value) == str(lookup_error.value)


# -- equality and hashing ---------------------------------------------------------------------------------------------

def test_algorithms_and_flags_are_equal_by_value_and_hash_alike():
    assert Algorithm("ml-kem-768") == Algorithm("ML-KEM-768") == Algorithm.from_id(0x0701)
    assert Algorithm("ml-kem-768") != Algorithm("ml-kem-512")
    assert len({Algorithm("classical"), Algorithm("Classical"), Algorithm("hybrid")}) == 2
    both = FormatFlags().with_streaming().with_compression()
    assert both == FormatFlags.from_byte(0x03) and hash(both) == hash(FormatFlags.from_byte(3))
    assert FormatFlags() != FormatFlags().with_experimental()


@pytest.mark.parametrize("value", [Algorithm("hybrid"), FormatFlags(), EncParameters(b"", b""),
                                   KivMetadata(EncParameters(b"", b""), None, None, None)])
def test_comparing_with_another_type_is_not_implemented(value):
    assert value.__eq__(1) is NotImplemented and value.__ne__("x") is NotImplemented
    assert value != value.__class__.__name__ and not value == 0x0701
    with pytest.raises(TypeError):
        operator.lt(value, value)


def test_records_are_equal_field_by_field_and_unhashable():
    full = read(next(v for v in VALID if v["name"] == "everything")).metadata
    assert full == read(next(v for v in VALID if v["name"] == "everything")).metadata
    changed = read(next(v for v in VALID if v["name"] == "everything")).metadata
    changed.add_custom("another", b"")
    assert changed != full
    kem = full.kem_params
    assert kem == full.kem_params and kem != KemParameters(kem.public_key, kem.ciphertext)  # params differ
    assert CompressionParameters("zstd", 3, 10) == CompressionParameters("zstd", 3, 10)
    assert CompressionParameters("zstd", 3, 10) != CompressionParameters("zstd", 4, 10)
    assert SigParameters(b"p", b"s") != SigParameters(b"p", b"t")
    for value in (full, kem, full.enc_params, SigParameters(b"", b""), CompressionParameters("", 0, 0)):
        with pytest.raises(TypeError, match="unhashable type"):
            hash(value)


def test_containers_equal_by_what_they_hold_whatever_text_they_were_read_from():
    foreign = read(next(v for v in VALID if v["name"] == "foreign_layout"))
    rebuilt = KivBinaryFormat.with_flags(foreign.algorithm, foreign.flags, foreign.metadata, foreign.data)
    again = KivBinaryFormat.from_bytes(rebuilt.to_bytes())
    assert foreign == rebuilt == again
    assert hash(foreign) == hash(rebuilt) == hash(again)
    other_data = KivBinaryFormat.with_flags(foreign.algorithm, foreign.flags, foreign.metadata, foreign.data + b"!")
    other_flags = KivBinaryFormat.with_flags(foreign.algorithm, FormatFlags.from_byte(0x80), foreign.metadata,
                                             foreign.data)
    assert other_data != foreign and other_flags != foreign
    assert len({foreign, rebuilt, again, other_data, other_flags}) == 3


# -- pickling and copying --------------------------------------------------------------------------------------------

def every_value(container):
    m = container.metadata
    return [container, container.algorithm, container.flags, m, m.enc_params, m.kem_params, m.sig_params,
            m.compression_params]


EMPTY_IV = KivBinaryFormat.with_flags(Algorithm("hqc-128"), FormatFlags.from_byte(0xF0),
                                      KivMetadata(EncParameters(b"", b"\x09"), None, None, None), b"")


@pytest.mark.parametrize("container", [read(v) for v in VALID] + [EMPTY_IV], ids=[v["name"] for v in VALID] + ["empty_iv"])
def test_every_class_pickles_and_copies_with_every_field(container):
    for value in every_value(container):
        if value is None:
            continue
        copies = [copy.copy(value), copy.deepcopy(value)]
        copies += [pickle.loads(pickle.dumps(value, protocol)) for protocol in range(2, pickle.HIGHEST_PROTOCOL + 1)]
        for twin in copies:
            assert type(twin) is type(value) and twin == value and twin is not value
    twin = pickle.loads(pickle.dumps(container))
    assert twin.metadata.custom == container.metadata.custom and twin.data == container.data
    if container is not EMPTY_IV:
        assert twin.to_bytes() == container.to_bytes()


# -- the metadata's JSON form ----------------------------------------------------------------------------------------

@pytest.mark.parametrize("vector", VALID, ids=[v["name"] for v in VALID])
def test_to_json_is_the_text_a_container_carries_and_from_json_reads_any_valid_text(vector):
    blob = (VECTORS / vector["file"]).read_bytes()
    container = KivBinaryFormat.from_bytes(blob)
    assert container.metadata.to_json() == vector["metadata"]
    assert metadata_text_of(container.to_bytes()) == vector["metadata"].encode()
    text = metadata_text_of(blob)  # as written, canonical or not
    for given in (text, bytearray(text), memoryview(text), text.decode()):
        assert KivMetadata.from_json(given) == container.metadata


@pytest.mark.parametrize("vector", METADATA_FAULTS, ids=[v["name"] for v in METADATA_FAULTS])
def test_from_json_refuses_with_the_text_a_reader_gives_for_the_same_metadata(vector):
    with pytest.raises(ValueError) as info:
        KivMetadata.from_json(metadata_text_of((VECTORS / vector["file"]).read_bytes()))
    assert type(info.value) is ValueError and str(info.value) == vector["error"]


@pytest.mark.parametrize("vector", VALID, ids=[v["name"] for v in VALID])
def test_from_json_strict_takes_every_canonical_text(vector):
    container = read(vector)
    assert KivMetadata.from_json(container.metadata.to_json(), strict=True) == container.metadata


ENC = '"encryption_params":{"iv":"AAECAw==","tag":""}'


# (the text, what strict=True says; the reader takes each of them)
STRICT_FAULTS = [
    ('{%s,"kem_param":{"ciphertext":"AA=="}}' % ENC, "unknown member 'kem_param'"),
    ('{%s,%s}' % (ENC, ENC), "member 'encryption_params' given twice"),
    ('{"encryption_params":{"iv":"AA==","iv":"AQ==","tag":""}}', "member 'encryption_params.iv' given twice"),
    ('{%s,"custom":{"n\u00e9":"","n\u00e9":""}}' % ENC, "member 'custom.\"n\\u00e9\"' given twice"),
    ('{%s,"kem_params":null}' % ENC, "member 'kem_params' is not an object"),
    ('{"encryption_params":{"iv":"AA==","tag":"","params":[]}}', "member 'encryption_params.params' is not an object"),
]


@pytest.mark.parametrize("text, fault", STRICT_FAULTS)
def test_from_json_strict_refuses_what_kiv_pack_refuses_with_its_text(text, fault):
    KivMetadata.from_json(text)
    for given in (text, text.encode(), bytearray(text.encode()), memoryview(text.encode())):
        with pytest.raises(ValueError) as info:
            KivMetadata.from_json(given, strict=True)
        assert type(info.value) is ValueError and str(info.value) == fault
    with pytest.raises(ValueError) as info:
        KivMetadata.from_json(text, True)
    assert str(info.value) == fault


def test_from_json_strict_keeps_the_readers_faults_and_defaults_to_off():
    for text, fault in [("{}", "Metadata validation error: Missing encryption_params"),
                        ("[1]", "Metadata validation error: Metadata must be a JSON object")]:
        with pytest.raises(ValueError) as info:
            KivMetadata.from_json(text, strict=True)
        assert str(info.value) == fault
    lax = '{%s,"unknown":1}' % ENC
    assert KivMetadata.from_json(lax) == KivMetadata.from_json(lax, strict=False)
    with pytest.raises(TypeError) as info:
        KivMetadata.from_json("{}", strict=True, other=1)
    assert str(info.value) == "KivMetadata.from_json() got an unexpected keyword argument 'other'"


def test_from_json_sets_params_and_keeps_them_through_a_container():
    meta = KivMetadata.from_json('{"encryption_params": {"iv": "AQID", "tag": "", "params": {"aad": "aGk="}},'
                                 ' "custom": {"note": ""}, "unknown": 1}')
    assert meta.enc_params.params == {"aad": b"hi"} and meta.custom == {"note": b""}
    container = KivBinaryFormat(Algorithm("ml-kem-768"), meta, b"x")
    assert KivBinaryFormat.from_bytes(container.to_bytes()).metadata == meta
    with pytest.raises(TypeError) as info:
        KivMetadata.from_json(1)
    assert str(info.value) == "argument 'text': 'int' object cannot be converted to 'str or bytes-like object'"


maps = st.dictionaries(st.text(max_size=6), st.binary(max_size=12), max_size=3)
pairs = st.tuples(st.binary(max_size=24), st.binary(max_size=24), maps)


@settings(max_examples=60, deadline=None)
@given(iv=st.binary(max_size=16), tag=st.binary(max_size=16), params=maps, kem=st.none() | pairs,
       sig=st.none() | pairs, custom=maps,
       compression=st.none() | st.tuples(st.text(max_size=8), st.integers(0, 255), st.integers(0, 2 ** 64 - 1), maps))
def test_any_metadata_survives_json_pickle_and_copy(iv, tag, params, kem, sig, custom, compression):
    meta = KivMetadata.from_json(parts.metadata_text(iv, tag, kem, sig, compression, custom, params=params))
    assert meta.to_json().encode() == parts.metadata_text(iv, tag, kem, sig, compression, custom, params=params)
    assert KivMetadata.from_json(meta.to_json()) == meta
    assert pickle.loads(pickle.dumps(meta)) == meta == copy.deepcopy(meta)


# -- the flag byte as an int -------------------------------------------------------------------------------------------

def test_flags_are_their_byte_both_ways():
    assert int(FormatFlags()) == 0 and operator.index(FormatFlags().with_additional_auth()) == 0x04
    unnamed = FormatFlags.from_byte(0xF5)
    assert int(unnamed) == 0xF5 and unnamed.has_compression and unnamed.has_additional_auth
    assert not unnamed.has_streaming and not unnamed.has_experimental
    container = KivBinaryFormat.with_flags(Algorithm("hybrid"), unnamed,
                                           KivMetadata(EncParameters(b"\x01", b""), None, None, None), b"")
    assert container.to_bytes()[7] == 0xF5 and int(KivBinaryFormat.from_bytes(container.to_bytes()).flags) == 0xF5
    assert [int(FormatFlags.from_byte(b)) for b in range(256)] == list(range(256))


@pytest.mark.parametrize("value, error, text", [
    (256, ValueError, "flag byte must be in range(0, 256)"),
    (-1, ValueError, "flag byte must be in range(0, 256)"),
    ("1", TypeError, "argument 'value': 'str' object cannot be converted to 'int'"),
    (FormatFlags(), TypeError, "argument 'value': 'FormatFlags' object cannot be converted to 'int'"),
])
def test_from_byte_refuses_what_is_no_byte(value, error, text):
    with pytest.raises(error) as info:
        FormatFlags.from_byte(value)
    assert type(info.value) is error and str(info.value) == text
