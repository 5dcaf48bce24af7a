"""KivBinaryFormat: building, serializing, parsing and checking containers."""


import pytest
from hypothesis import given, settings, strategies as st

import container_parts as parts
from kiv_binary_format import (Algorithm, CompressionParameters, EncParameters, FormatFlags, KemParameters,
                               KivBinaryFormat, KivMetadata, SigParameters)

WORKED = parts.container()  # ML-KEM-768, IV 01 02 03 04, empty tag, data b"hello"


def test_worked_container(fmt):
    assert len(WORKED) == 117 and len(parts.metadata_text()) == 60
    assert repr(fmt) == str(fmt) == "KivBinaryFormat(algorithm='ML-KEM-768', data_len=5)"
    assert fmt.data == b"hello"
    assert fmt.algorithm.id == 1793 and type(fmt.algorithm) is Algorithm
    assert [fmt.flags.has_compression, fmt.flags.has_streaming, fmt.flags.has_additional_auth,
            fmt.flags.has_experimental] == [False] * 4
    assert fmt.to_bytes() == WORKED
    assert fmt.total_size() == 117 and type(fmt.total_size()) is int
    assert fmt.validate() is None
    parsed = KivBinaryFormat.from_bytes(WORKED)
    assert type(parsed) is KivBinaryFormat and parsed.to_bytes() == WORKED
    assert fmt.from_bytes(WORKED).data == b"hello"  # a static method works on an instance too


def test_with_flags_changes_only_the_flag_byte_and_checksum(alg, meta):
    fmt = KivBinaryFormat.with_flags(alg, FormatFlags().with_streaming(), meta, b"hello")
    assert fmt.flags.has_streaming and not fmt.flags.has_compression
    blob = fmt.to_bytes()
    assert blob == parts.container(flags=0x02)
    diff = [i for i in range(len(blob)) if blob[i] != WORKED[i]]
    assert diff[0] == 7 and all(i >= 117 - 32 for i in diff[1:])


def test_unnamed_flag_bits_survive_reading_and_writing(alg, meta):
    blob = parts.container(flags=0xF5)
    fmt = KivBinaryFormat.from_bytes(blob)
    assert fmt.to_bytes() == blob
    flags = fmt.flags
    assert [flags.has_compression, flags.has_streaming, flags.has_additional_auth, flags.has_experimental] == [
        True, False, True, False]
    rebuilt = KivBinaryFormat.with_flags(alg, flags, meta, b"hello").to_bytes()
    assert parts.flags_of(rebuilt) == 0xF5 and rebuilt == blob


def test_metadata_fault_is_reported_before_a_bad_checksum():
    blob = parts.container(b"{not json", checksum=bytes(32))
    with pytest.raises(RuntimeError) as info:
        KivBinaryFormat.from_bytes(blob)
    assert str(info.value).startswith("Metadata validation error: Invalid metadata JSON: ")


def test_accepted_change_to_the_metadata_still_fails_the_checksum():
    blob = parts.container(parts.metadata_text(compression=("zstd", 3, 1024)))
    tampered = blob.replace(b'"zstd"', b'"zstc"')
    assert tampered != blob
    with pytest.raises(RuntimeError, match="^Checksum validation failed$"):
        KivBinaryFormat.from_bytes(tampered)


def test_foreign_metadata_text_is_read_and_written_canonically():
    foreign = b'{ "encryption_params" : {"tag": "", "iv": "AQIDBA==", "extra": 1} , "zzz": [1] }'
    fmt = KivBinaryFormat.from_bytes(parts.container(foreign))
    assert fmt.to_bytes() == WORKED


def test_empty_iv_container_is_built_but_refused_when_written(alg):
    fmt = KivBinaryFormat(alg, KivMetadata(EncParameters(b"", b""), None, None, None), b"xyz")
    assert repr(fmt) == "KivBinaryFormat(algorithm='ML-KEM-768', data_len=3)"
    message = "Metadata validation error: Encryption IV cannot be empty"
    with pytest.raises(ValueError) as info:
        fmt.validate()
    assert type(info.value) is ValueError and info.value.args == (message,)
    with pytest.raises(RuntimeError) as info:
        fmt.to_bytes()
    assert type(info.value) is RuntimeError and info.value.args == (message,)
    assert fmt.total_size() == 0
    assert fmt.data == b"xyz"


@pytest.mark.parametrize("data", [b"", [], (), bytearray()])
def test_empty_data(alg, meta, data):
    fmt = KivBinaryFormat(alg, meta, data)
    assert repr(fmt) == "KivBinaryFormat(algorithm='ML-KEM-768', data_len=0)"
    assert fmt.to_bytes() == parts.container(data=b"") and fmt.total_size() == 52 + 60


def test_values_are_copied_at_every_boundary(alg, meta):
    data = bytearray(b"hello")
    fmt = KivBinaryFormat(alg, meta, data)
    data[0] = ord("j")
    meta.enc_params = EncParameters(b"\x09" * 12, b"")
    meta.add_custom("late", b"x")
    assert fmt.to_bytes() == WORKED and fmt.total_size() == 117
    for name in ("data", "flags", "algorithm"):
        assert getattr(fmt, name) is not getattr(fmt, name)
    assert fmt.data == fmt.data and fmt.algorithm.id == fmt.algorithm.id


def test_members_texts_and_read_only_attributes(fmt):
    docs = {
        "with_flags": ("Create with specific flags", "(algorithm, flags, metadata, data)"),
        "to_bytes": ("Serialize to bytes\n\nReturns:\n    Bytes object containing serialized format", "($self)"),
        "from_bytes": ("Deserialize from bytes\n\nArgs:\n    data: Bytes to deserialize\n\nReturns:\n"
                       "    KivBinaryFormat instance", "(data)"),
        "validate": ("Validate the format structure", "($self)"),
        "total_size": ("Get total serialized size", "($self)"),
    }
    for name, (doc, signature) in docs.items():
        member = getattr(KivBinaryFormat, name)
        assert (member.__doc__, member.__text_signature__) == (doc, signature)
    assert isinstance(KivBinaryFormat.__dict__["with_flags"], staticmethod)
    assert isinstance(KivBinaryFormat.__dict__["from_bytes"], staticmethod)
    for name, doc in [("algorithm", "Get algorithm"), ("data", "Get encrypted data"), ("flags", "Get format flags")]:
        assert getattr(KivBinaryFormat, name).__doc__ == doc
        with pytest.raises(AttributeError):
            setattr(fmt, name, None)
    assert not hasattr(fmt, "checksum") and not hasattr(fmt, "version") and not hasattr(fmt, "magic")


optional_bytes = st.binary(max_size=40)


@settings(max_examples=60, deadline=None)
@given(
    algorithm=st.sampled_from(["classical", "ml-kem-768", "slh-dsa-sha2-256f", "experimental", "fn-dsa-zk"]),
    iv=st.binary(min_size=1, max_size=32), tag=optional_bytes, data=st.binary(max_size=300),
    kem=st.none() | st.tuples(optional_bytes, optional_bytes),
    sig=st.none() | st.tuples(optional_bytes, optional_bytes),
    compression=st.none() | st.tuples(st.text(max_size=12), st.integers(0, 255), st.integers(0, 2 ** 64 - 1)),
    custom=st.dictionaries(st.text(max_size=8), optional_bytes, max_size=3),
    flags=st.sets(st.sampled_from(["compression", "streaming", "additional_auth", "experimental"])),
)
def test_written_containers_match_the_format_and_read_back(algorithm, iv, tag, data, kem, sig, compression, custom,
                                                           flags):
    meta = KivMetadata(EncParameters(iv, tag), kem and KemParameters(*kem), sig and SigParameters(*sig),
                       compression and CompressionParameters(*compression))
    for key, value in custom.items():
        meta.add_custom(key, value)
    flag_set = FormatFlags()
    for name in sorted(flags):
        flag_set = getattr(flag_set, "with_" + name)()
    alg = Algorithm(algorithm)
    fmt = KivBinaryFormat.with_flags(alg, flag_set, meta, list(data))
    bits = sum({"compression": 1, "streaming": 2, "additional_auth": 4, "experimental": 8}[n] for n in flags)
    expected = parts.container(parts.metadata_text(iv, tag, kem, sig, compression, custom), data,
                               algorithm=alg.id, flags=bits)
    blob = fmt.to_bytes()
    assert blob == expected and fmt.total_size() == len(blob)
    assert KivBinaryFormat.from_bytes(blob).to_bytes() == blob
