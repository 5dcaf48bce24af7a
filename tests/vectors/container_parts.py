"""Builds containers from their parts with the standard library only: the one
builder behind the golden vectors (make_vectors.py), the fuzz seeds and the
Python tests, so that each can craft malformed input as one changed part and
compare the library's output byte for byte.

Layout: magic(4) version(1) algorithm(u16 LE) flags(1) M(u32 LE) metadata(M)
D(u64 LE) data(D) SHA-256 of everything before it (32).
"""

import base64
import hashlib
import json
import struct

MAGIC = b"KIV\x01"
ML_KEM_768 = 0x0701


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode("ascii")


def byte_map(entries) -> dict:
    return {key: b64(value) for key, value in (entries or {}).items()}


def metadata_text(iv=b"\x01\x02\x03\x04", tag=b"", kem=None, sig=None, compression=None, custom=None,
                  params=None) -> bytes:
    """The canonical metadata text: compact JSON, members sorted at every level.

    kem = (public_key, ciphertext[, params]), sig = (public_key, signature[, params]),
    compression = (algorithm, level, original_size[, params]), custom and
    params (the encryption parameters' map) = {key: bytes}.
    """
    doc = {"encryption_params": {"iv": b64(iv), "params": byte_map(params), "tag": b64(tag)}}
    if kem is not None:
        doc["kem_params"] = {"ciphertext": b64(kem[1]), "params": byte_map(kem[2:] and kem[2]),
                             "public_key": b64(kem[0])}
    if sig is not None:
        doc["signature_params"] = {"params": byte_map(sig[2:] and sig[2]), "public_key": b64(sig[0]),
                                   "signature": b64(sig[1])}
    if compression is not None:
        name, level, size = compression[:3]
        doc["compression_params"] = {"algorithm": name, "level": level, "original_size": size,
                                     "params": byte_map(compression[3:] and compression[3])}
    if custom:
        doc["custom"] = byte_map(custom)
    return canonical(doc)


def canonical(doc) -> bytes:
    """Compact JSON, members sorted at every level, non-ASCII kept as UTF-8."""
    return json.dumps(doc, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def prefix(metadata: bytes, data: bytes, *, algorithm=ML_KEM_768, flags=0, version=1, magic=MAGIC,
           metadata_length=None, data_length=None) -> bytes:
    m = len(metadata) if metadata_length is None else metadata_length
    d = len(data) if data_length is None else data_length
    return (magic + bytes([version]) + struct.pack("<HBI", algorithm, flags, m) + metadata
            + struct.pack("<Q", d) + data)


def container(metadata: bytes = None, data: bytes = b"hello", *, checksum=None, **header) -> bytes:
    """A whole container; the checksum is computed unless one is given."""
    if metadata is None:
        metadata = metadata_text()
    head = prefix(metadata, data, **header)
    return head + (hashlib.sha256(head).digest() if checksum is None else checksum)


def metadata_of(container_bytes: bytes) -> dict:
    """The metadata JSON of a container, parsed."""
    (m,) = struct.unpack_from("<I", container_bytes, 8)
    return json.loads(container_bytes[12:12 + m])


def flags_of(container_bytes: bytes) -> int:
    return container_bytes[7]
