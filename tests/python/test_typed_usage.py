"""The module as a type checker sees it through the installed stubs.

The test command checks this file with `mypy --strict`, which also reports a
`type: ignore` that is no longer needed, and pytest runs it: every annotation
below holds for the runtime too, and every call the stubs refuse, the runtime
refuses as well."""

import io
from pathlib import Path

import pytest

import kiv_binary_format as kbf


def test_a_typed_round_trip_gets_the_types_the_stubs_promise() -> None:
    enc = kbf.EncParameters(iv=b"\x01" * 12, tag=bytearray(16))
    kem = kbf.KemParameters(public_key=[1, 2, 3], ciphertext=(4, 5))
    compression = kbf.CompressionParameters("zstd", 3, 2**64 - 1)
    metadata = kbf.KivMetadata(enc, kem, None, compression)
    metadata.add_custom("note", b"typed")
    flags = kbf.FormatFlags().with_streaming()
    container = kbf.KivBinaryFormat.with_flags(kbf.Algorithm("ml-dsa-65"), flags, metadata, b"payload")

    blob: bytes = container.to_bytes()
    back: kbf.KivBinaryFormat = kbf.KivBinaryFormat.from_bytes(blob)
    back.validate()
    algorithm: kbf.Algorithm = back.algorithm
    algorithm_id: int = algorithm.id
    name: str = algorithm.name
    data: bytes = back.data
    size: int = back.total_size()
    streaming: bool = back.flags.has_streaming
    enc_dict: dict[str, bytes] = enc.to_dict()
    kem_back: kbf.KemParameters | None = metadata.kem_params
    sig_back: kbf.SigParameters | None = metadata.sig_params
    level: int = compression.level
    version: str = kbf.__version__
    format_version: int = kbf.KIV_BINARY_VERSION

    promised: list[tuple[object, type]] = [
        (back, kbf.KivBinaryFormat), (algorithm, kbf.Algorithm), (algorithm_id, int), (name, str),
        (data, bytes), (size, int), (streaming, bool), (kem_back, kbf.KemParameters), (sig_back, type(None)),
        (level, int), (version, str), (format_version, int), (blob, bytes),
    ]
    for value, kind in promised:
        assert type(value) is kind, (value, kind)
    assert {type(k) for k in enc_dict} | {type(v) for v in enc_dict.values()} == {str, bytes}
    assert (size, data, streaming) == (len(blob), b"payload", True)


def test_what_the_stubs_refuse_the_runtime_refuses() -> None:
    algorithm = kbf.Algorithm("classical")
    enc = kbf.EncParameters(b"\x01", b"")
    with pytest.raises(TypeError):
        kbf.EncParameters("text", b"")  # type: ignore[arg-type]
    with pytest.raises(TypeError):
        kbf.CompressionParameters("zstd", 1.5, 2)  # type: ignore[arg-type]
    with pytest.raises(TypeError):
        kbf.KivBinaryFormat(algorithm, kbf.KivMetadata(enc, None, None, None), [1.5])  # type: ignore[list-item]
    with pytest.raises(TypeError):
        kbf.KivBinaryFormat.from_bytes(bytearray(8))  # type: ignore[arg-type]
    with pytest.raises(TypeError):
        kbf.KivMetadata(enc, enc, None, None)  # type: ignore[arg-type]
    with pytest.raises(AttributeError):
        algorithm.id = 1  # type: ignore[misc]
    with pytest.raises(TypeError):
        class Derived(kbf.FormatFlags):  # type: ignore[misc]
            pass


def test_the_values_and_the_streaming_classes_have_the_types_the_stubs_promise(tmp_path: Path) -> None:
    metadata = kbf.KivMetadata.from_json('{"encryption_params":{"iv":"AQ==","params":{"aad":"aGk="},"tag":""}}')
    text: str = metadata.to_json()
    every: list[kbf.Algorithm] = kbf.Algorithm.all()
    same: bool = kbf.Algorithm.from_id(0x0701) == kbf.Algorithm("ml-kem-768")
    byte: int = int(kbf.FormatFlags.from_byte(0xF5))
    path = str(tmp_path) + "/typed.kiv"
    with kbf.open(path, "wb", algorithm="hybrid", metadata=metadata, flags=0x02) as writer:
        written: int = writer.write(b"payload")
        declared: int | None = writer.data_length
    with kbf.open(path) as reader:
        payload: bytes = reader.read()
        length: int = reader.data_length
        reader_metadata: kbf.KivMetadata = reader.metadata
    assert (text, len(every), same, byte, written, declared, payload, length) == (
        metadata.to_json(), 47, True, 0xF5, 7, None, b"payload", 7)
    assert reader_metadata == metadata and {kbf.Algorithm("hybrid"), kbf.Algorithm.from_id(0x0100)} == {every[2]}


def payload_of(path: str) -> bytes:
    with kbf.open(path) as reader:
        return reader.read()  # a with block that returns: __exit__ returns None


def test_the_streaming_classes_are_raw_io_streams_to_the_checker_too(tmp_path: Path) -> None:
    metadata = kbf.KivMetadata(kbf.EncParameters(b"\x01", b""), None, None, None)
    path = str(tmp_path / "typed.kiv")
    with kbf.open(path, "wb", algorithm="hybrid", metadata=metadata, data_length=12) as writer:
        raw: io.RawIOBase = writer
        raw.write(b"one\n")
        writer.writelines([b"two\n", b"six\n"])
    buffered: io.BufferedReader = io.BufferedReader(kbf.open(path))
    with buffered:
        first: bytes = buffered.readline()
        position: int = buffered.tell()
    with io.TextIOWrapper(kbf.open(path), encoding="ascii") as text:
        lines: list[str] = list(text)
    assert (payload_of(path), first, position, lines) == (b"one\ntwo\nsix\n", b"one\n", 4, ["one\n", "two\n", "six\n"])
