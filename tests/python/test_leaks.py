"""Repeats every operation, on its success and error paths, and checks that
the process does not grow. tracemalloc cannot see the module's C++
allocations, so the resident set size is measured instead (and the total
reference count on interpreters built with it)."""

import os
import sys

import pytest

import container_parts as parts
from conftest import VECTORS
from kiv_binary_format import (Algorithm, CompressionParameters, EncParameters, FormatFlags, KemParameters,
                               KivBinaryFormat, KivMetadata, SigParameters, verify_buffers, verify_files)

PAYLOAD = os.urandom(16 * 1024)  # large enough that one lost copy per round shows
ALG = Algorithm("ml-kem-768")
META = KivMetadata(EncParameters(PAYLOAD[:12], PAYLOAD[:16]), KemParameters(PAYLOAD[:800], PAYLOAD[:700]),
                   SigParameters(b"k", b"s"), CompressionParameters("zstd", 3, 9))
META.add_custom("entry", PAYLOAD[:500])
BLOB = KivBinaryFormat(ALG, META, PAYLOAD).to_bytes()
MAPS_BLOB = parts.container(parts.metadata_text(params={"k": PAYLOAD[:300]}, kem=(b"a", b"b", {"x": PAYLOAD[:200]}),
                                               custom={"c": PAYLOAD[:100]}))
CORRUPT = BLOB[:-40] + bytes([BLOB[-40] ^ 1]) + BLOB[-39:]
EMPTY_IV = KivBinaryFormat(ALG, KivMetadata(EncParameters(b"", b""), None, None, None), PAYLOAD)
VECTOR_FILE = str(VECTORS / "compression.kiv")  # its description has every kind of column


def expect(exc_type, call, *args, **kwargs):
    try:
        call(*args, **kwargs)
    except exc_type:
        return
    raise AssertionError("no exception")


def one_round():
    a = Algorithm("ml-kem-768")
    str(a), repr(a), a.id, a.name
    expect(ValueError, Algorithm, "no such algorithm")
    expect(TypeError, Algorithm, b"bytes")
    f = FormatFlags().with_streaming().with_compression()
    f.has_streaming, f.has_experimental
    expect(TypeError, FormatFlags, 1)

    enc = EncParameters(PAYLOAD, list(PAYLOAD[:64]))
    enc.to_dict()
    enc.tag = bytearray(PAYLOAD)
    enc.iv, enc.tag
    expect(TypeError, EncParameters, "text", b"")
    expect(OverflowError, EncParameters, [1, 300], b"")
    expect(TypeError, setattr, enc, "iv", 5)
    c = CompressionParameters("zstd", 3, 2 ** 63)
    c.algorithm = "lz4"
    c.algorithm, c.level, c.original_size
    expect(OverflowError, CompressionParameters, "z", 256, 0)

    meta = KivMetadata(enc, KemParameters(PAYLOAD, b""), None, c)
    meta.enc_params, meta.kem_params, meta.sig_params, meta.compression_params
    meta.sig_params = SigParameters(PAYLOAD, PAYLOAD)
    meta.add_custom("k", PAYLOAD)
    meta.add_custom("k", PAYLOAD[:10])
    meta.custom, enc.params
    expect(TypeError, meta.add_custom, b"k", b"")
    expect(TypeError, KivMetadata, None, None, None, None)
    expect(AttributeError, delattr, meta, "enc_params")

    fmt = KivBinaryFormat(ALG, meta, PAYLOAD)
    fmt.to_bytes(), fmt.total_size(), fmt.validate(), fmt.data, fmt.flags, fmt.algorithm, repr(fmt)
    KivBinaryFormat.with_flags(ALG, f, META, bytearray(PAYLOAD))
    read = KivBinaryFormat.from_bytes(BLOB)
    read.data
    back = read.metadata
    back.enc_params.params, back.kem_params.params, back.custom, back.compression_params.params
    KivBinaryFormat.with_flags(read.algorithm, read.flags, back, read.data)
    expect(AttributeError, setattr, back, "custom", {})
    maps = KivBinaryFormat.from_bytes(MAPS_BLOB).metadata
    maps.enc_params.params, maps.kem_params.params, maps.custom
    expect(RuntimeError, KivBinaryFormat.from_bytes, CORRUPT)
    expect(RuntimeError, KivBinaryFormat.from_bytes, parts.container(b"{bad json"))
    expect(TypeError, KivBinaryFormat.from_bytes, bytearray(BLOB))
    expect(RuntimeError, EMPTY_IV.to_bytes)
    expect(ValueError, EMPTY_IV.validate)
    expect(TypeError, KivBinaryFormat, ALG, META)
    expect(TypeError, KivBinaryFormat, ALG, META, PAYLOAD, extra=1)
    expect(OverflowError, KivBinaryFormat, ALG, META, [0, 256])

    verify_buffers([BLOB, CORRUPT, bytearray(MAPS_BLOB), b""], max_metadata_length=10 ** 6)
    verify_files([VECTOR_FILE, VECTOR_FILE, "/nonexistent/kiv", "/"], [None, 5, 7, None])
    expect(TypeError, verify_files, "name")
    expect(ValueError, verify_files, [VECTOR_FILE], [1, 2])
    expect(TypeError, verify_buffers, [BLOB, "text"])


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.leak
@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_memory_stays_flat_over_repeated_operations():
    for _ in range(300):  # warm-up: caches, free lists and arenas settle
        one_round()
    refs_before = sys.gettotalrefcount() if hasattr(sys, "gettotalrefcount") else None
    before = resident_bytes()
    rounds = 2000
    for _ in range(rounds):
        one_round()
    growth = resident_bytes() - before
    # One lost payload per round would be over 30 MiB.
    assert growth < 8 * 1024 * 1024, f"resident set grew by {growth} bytes over {rounds} rounds"
    if refs_before is not None:
        assert sys.gettotalrefcount() - refs_before < rounds
