"""What the checksum does and does not protect.

    python examples/checksum_limits.py

The SHA-256 at the end of a container catches accidental damage: a flipped
bit, a file cut short. It is no defence against someone who changes a
container on purpose, because anyone can compute SHA-256 again. This script
does exactly that, with nothing but hashlib, and the library accepts the
result. Only the AES-GCM tag inside, checked with the key, catches it.
"""

import hashlib
import os
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from kiv_binary_format import Algorithm, EncParameters, KivBinaryFormat, KivMetadata

CHECKSUM_SIZE = 32  # the SHA-256 of everything before it, at the very end


def encrypt(key: bytes, message: bytes) -> bytes:
    iv = os.urandom(12)
    sealed = AESGCM(key).encrypt(iv, message, None)
    metadata = KivMetadata(EncParameters(iv=iv, tag=sealed[-16:]), None, None, None)
    return KivBinaryFormat(Algorithm("classical"), metadata, sealed[:-16]).to_bytes()


def decrypt(key: bytes, blob: bytes) -> bytes:
    container = KivBinaryFormat.from_bytes(blob)
    enc = container.metadata.enc_params
    return AESGCM(key).decrypt(enc.iv, container.data + enc.tag, None)


def refusal(blob: bytes) -> str:
    try:
        KivBinaryFormat.from_bytes(blob)
    except RuntimeError as error:
        return str(error)
    return "accepted"


def main() -> int:
    key = AESGCM.generate_key(bit_length=256)
    message = b"pay 100 to alice"
    blob = encrypt(key, message)
    payload_end = len(blob) - CHECKSUM_SIZE  # the payload's last byte is just before the checksum

    # What the checksum protects: accidental damage.
    flipped = bytearray(blob)
    flipped[payload_end - 1] ^= 0x01
    print(f"one bit flipped: {refusal(bytes(flipped))}")
    assert refusal(bytes(flipped)) == "Checksum validation failed"
    print(f"last byte lost:  {refusal(blob[:-1])}")
    assert refusal(blob[:-1]).startswith("Binary format error: Length mismatch")

    # What it does not: a deliberate change, with the checksum recomputed.
    forged = bytearray(blob[:payload_end])
    forged[payload_end - 1] ^= 0x01
    forged += hashlib.sha256(forged).digest()
    assert refusal(bytes(forged)) == "accepted"
    KivBinaryFormat.from_bytes(bytes(forged)).validate()
    print("payload changed and SHA-256 recomputed: the container is accepted")
    try:
        decrypt(key, bytes(forged))
        raise AssertionError("AES-GCM accepted a changed ciphertext")
    except InvalidTag:
        print("...and AES-GCM refuses it (InvalidTag): only the tag authenticates the payload")

    assert decrypt(key, blob) == message
    return 0


if __name__ == "__main__":
    sys.exit(main())
