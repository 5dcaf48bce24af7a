"""Hybrid encryption: ML-KEM-768 for the key, AES-256-GCM for the message,
and a container to carry what the receiver needs.

    python examples/hybrid_encryption.py

The sender encapsulates a fresh shared key to the receiver's ML-KEM-768 public
key and encrypts the message with it. The container carries the ciphertext as
its payload and, in its metadata, the KEM ciphertext, the receiver's public
key (so a receiver with several keys knows which one to use), the GCM IV and
the GCM tag. The receiver reads them back, decapsulates the shared key and
decrypts. Cryptography: pyca/cryptography (48.0 or newer has ML-KEM).
"""

import os
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.asymmetric.mlkem import MLKEM768PrivateKey, MLKEM768PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from kiv_binary_format import Algorithm, EncParameters, KemParameters, KivBinaryFormat, KivMetadata

TAG_SIZE = 16  # AES-GCM appends a 16-byte tag to the ciphertext


def seal(recipient: MLKEM768PublicKey, message: bytes) -> bytes:
    """A container file's bytes holding `message` for `recipient` alone."""
    shared_key, kem_ciphertext = recipient.encapsulate()  # a fresh 32-byte key
    iv = os.urandom(12)
    sealed = AESGCM(shared_key).encrypt(iv, message, None)
    ciphertext, tag = sealed[:-TAG_SIZE], sealed[-TAG_SIZE:]

    metadata = KivMetadata(
        EncParameters(iv=iv, tag=tag),
        KemParameters(public_key=recipient.public_bytes_raw(), ciphertext=kem_ciphertext),
        None,
        None,
    )
    return KivBinaryFormat(Algorithm("ml-kem-768"), metadata, ciphertext).to_bytes()


def open_sealed(private_key: MLKEM768PrivateKey, blob: bytes) -> bytes:
    """The message inside a container made by seal(). Raises RuntimeError for
    a damaged container, InvalidTag for one whose contents were changed."""
    container = KivBinaryFormat.from_bytes(blob)  # checks the layout and the checksum
    metadata = container.metadata
    kem = metadata.kem_params
    if container.algorithm != Algorithm("ml-kem-768") or kem is None:
        raise ValueError("not an ML-KEM-768 container")
    if kem.public_key != private_key.public_key().public_bytes_raw():
        raise ValueError("sealed for another key")
    shared_key = private_key.decapsulate(kem.ciphertext)
    enc = metadata.enc_params
    return AESGCM(shared_key).decrypt(enc.iv, container.data + enc.tag, None)


def with_tag(blob: bytes, tag: bytes) -> bytes:
    """The same container with another GCM tag, written out whole again, so
    its checksum is right: what someone who can edit files can do."""
    container = KivBinaryFormat.from_bytes(blob)
    metadata = container.metadata
    enc = metadata.enc_params
    enc.tag = tag
    metadata.enc_params = enc  # every read is a copy: put the changed one back
    return KivBinaryFormat.with_flags(container.algorithm, container.flags, metadata, container.data).to_bytes()


def main() -> int:
    receiver = MLKEM768PrivateKey.generate()
    message = b"meet at the north gate at nine"

    blob = seal(receiver.public_key(), message)
    print(f"sealed {len(message)} message bytes into a {len(blob)}-byte container")
    assert open_sealed(receiver, blob) == message
    print("the receiver decapsulated the key and decrypted the message")

    # Accidental damage: one changed byte of the payload. The checksum
    # catches it before any decryption is tried.
    damaged = bytearray(blob)
    damaged[len(blob) - 40] ^= 0x01
    try:
        open_sealed(receiver, bytes(damaged))
        raise AssertionError("a damaged container was accepted")
    except RuntimeError as error:
        assert str(error) == "Checksum validation failed", error
        print(f"a changed byte: refused by the checksum ({error})")

    # A deliberate change: another tag, in a container written again with a
    # correct checksum. The container is well formed; AES-GCM refuses it.
    forged = with_tag(blob, bytes(TAG_SIZE))
    KivBinaryFormat.from_bytes(forged).validate()
    try:
        open_sealed(receiver, forged)
        raise AssertionError("a changed tag was accepted")
    except InvalidTag:
        print("a changed tag, checksum recomputed: the container reads, AES-GCM refuses it (InvalidTag)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
