"""How the recipes' tests forge containers: as an attacker who can edit files
would, each forged container written out whole again with a correct checksum
(KivBinaryFormat.with_flags(...).to_bytes(), or, for a metadata text laid out
by hand, the container's bytes with a fresh SHA-256)."""

import hashlib
import json
import struct
from typing import Callable, Optional

from kiv_binary_format import (Algorithm, CompressionParameters, FormatFlags, KemParameters, KivBinaryFormat,
                               KivMetadata, SigParameters)


def rebuilt(blob: bytes, *, algorithm: Optional[str] = None, flags: Optional[int] = None,
            change: Optional[Callable[[KivMetadata], None]] = None, data: Optional[bytes] = None,
            tag: Optional[bytes] = None) -> bytes:
    """The container with the given parts changed."""
    container = KivBinaryFormat.from_bytes(blob)
    metadata = container.metadata
    if change is not None:
        change(metadata)
    if tag is not None:
        enc = metadata.enc_params
        enc.tag = tag
        metadata.enc_params = enc
    return KivBinaryFormat.with_flags(
        container.algorithm if algorithm is None else Algorithm(algorithm),
        container.flags if flags is None else FormatFlags.from_byte(flags), metadata,
        container.data if data is None else data).to_bytes()


def text_of(blob: bytes) -> bytes:
    (m,) = struct.unpack_from("<I", blob, 8)
    return blob[12:12 + m]


def with_text(blob: bytes, text: bytes) -> bytes:
    """The container with another metadata text, byte for byte as given."""
    (m,) = struct.unpack_from("<I", blob, 8)
    prefix = blob[:8] + struct.pack("<I", len(text)) + text + blob[12 + m:-32]
    return prefix + hashlib.sha256(prefix).digest()


def with_document(blob: bytes, change: Callable[[dict], None]) -> bytes:
    """The container with its metadata changed as JSON and written back in
    the canonical layout: for the parts the module offers no setter for (the
    params maps)."""
    document = json.loads(text_of(blob))
    change(document)
    text = json.dumps(document, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
    return with_text(blob, text)


def shifted(blob: bytes, into_tag: int) -> bytes:
    """The container with `into_tag` bytes moved from the end of the payload
    to the front of the tag (negative: from the tag to the payload): the
    bytes data + tag stay the same."""
    container = KivBinaryFormat.from_bytes(blob)
    joined = container.data + container.metadata.enc_params.tag
    cut = len(container.data) - into_tag
    return rebuilt(blob, data=joined[:cut], tag=joined[cut:])


# Changes to the metadata, each a function of it.

def add_custom(key: str, value: bytes) -> Callable[[KivMetadata], None]:
    return lambda metadata: metadata.add_custom(key, value)


def set_compression(original_size: int) -> Callable[[KivMetadata], None]:
    def change(metadata: KivMetadata) -> None:
        metadata.compression_params = CompressionParameters("zstd", 3, original_size)
    return change


def add_signature_params(metadata: KivMetadata) -> None:
    metadata.sig_params = SigParameters(b"\x01" * 32, b"")


def add_kem_params(metadata: KivMetadata) -> None:
    metadata.kem_params = KemParameters(b"\x02" * 32, b"\x03" * 32)


def change_iv(metadata: KivMetadata) -> None:
    enc = metadata.enc_params
    enc.iv = bytes(len(enc.iv))
    metadata.enc_params = enc


def change_kem_ciphertext(metadata: KivMetadata) -> None:
    kem = metadata.kem_params
    assert kem is not None
    kem.ciphertext = bytes([kem.ciphertext[0] ^ 1]) + kem.ciphertext[1:]
    metadata.kem_params = kem


def change_signature(signature: bytes) -> Callable[[KivMetadata], None]:
    def change(metadata: KivMetadata) -> None:
        sig = metadata.sig_params
        assert sig is not None
        sig.signature = signature
        metadata.sig_params = sig
    return change


def add_param(member: str, key: str, value: str) -> Callable[[dict], None]:
    return lambda document: document[member]["params"].__setitem__(key, value)


# Metadata texts that read as the same record but are not laid out as this
# library writes them.

def spaced(text: bytes) -> bytes:
    return text.replace(b'":', b'": ', 1)


def with_unknown_member(text: bytes) -> bytes:
    return text.replace(b'{"encryption_params":{', b'{"encryption_params":{"note":"x",', 1)


def with_duplicated_iv(text: bytes) -> bytes:
    """A first "iv" of garbage before the real one: a reader that keeps the
    first copy sees another IV than one that keeps the last."""
    return text.replace(b'"iv":', b'"iv":"AAAAAAAAAAAAAAAA","iv":', 1)


def reordered(text: bytes) -> bytes:
    document = json.loads(text)
    enc = document["encryption_params"]
    document["encryption_params"] = {"tag": enc["tag"], "params": enc["params"], "iv": enc["iv"]}
    return json.dumps(document, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
