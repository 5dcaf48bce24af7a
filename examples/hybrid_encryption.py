"""Hybrid encryption: ML-KEM-768 for the key, AES-256-GCM for the message,
and a container to carry what the receiver needs, its header and metadata
authenticated by the AEAD.

    python examples/hybrid_encryption.py

The sender encapsulates a fresh shared key to the receiver's ML-KEM-768 public
key and encrypts the message with it. The container carries the ciphertext as
its payload and, in its metadata, the KEM ciphertext, the receiver's public
key (so a receiver with several keys knows which one to use), the GCM IV and
the GCM tag.

AES-GCM takes the container's ``enc_structure`` as associated data: the
header (algorithm id, the whole flag byte) and the canonical metadata text
with the tag left empty, bound to a context the caller may add (here an
optional ``context``, such as the object's name). Changing any of them after
sealing, and writing the container again with a fresh checksum, makes the
decryption fail. The sender sets flag 0x04 (additional authentication) and the
receiver requires it.

The tag itself is not in ``enc_structure`` (it is what the AEAD produces), so
the receiver checks its exact length: bytes moved between the payload and the
tag leave ``payload + tag`` unchanged, and only the length shows it.

What this does not give: the receiver does not learn who sent the message.
Base-mode hybrid encryption to a public key cannot say: anyone who has the
receiver's public key can seal a fresh message to it, and it opens like any
other. examples/authenticated_sender.py adds the sender's signature for that.
Cryptography: pyca/cryptography (48.0 or newer has ML-KEM).
"""

import os
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.asymmetric.mlkem import MLKEM768PrivateKey, MLKEM768PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from kiv_binary_format import Algorithm, EncParameters, FormatFlags, KemParameters, KivBinaryFormat, KivMetadata

ALGORITHM = Algorithm("ml-kem-768")
FLAGS = FormatFlags().with_additional_auth()  # the only flag bit these containers have
TAG_SIZE = 16  # AES-GCM appends a 16-byte tag to the ciphertext
IV_SIZE = 12


def seal(recipient: MLKEM768PublicKey, message: bytes, context: bytes = b"") -> bytes:
    """A container file's bytes holding `message` for `recipient` alone.
    `context` (external_aad) must be given again to open it."""
    shared_key, kem_ciphertext = recipient.encapsulate()  # a fresh 32-byte key
    iv = os.urandom(IV_SIZE)
    enc = EncParameters(iv=iv, tag=b"")
    metadata = KivMetadata(enc, KemParameters(public_key=recipient.public_bytes_raw(), ciphertext=kem_ciphertext),
                           None, None)
    # The associated data depends on neither the tag nor the ciphertext: take
    # it from the container built without them.
    associated_data = KivBinaryFormat.with_flags(ALGORITHM, FLAGS, metadata, b"").enc_structure(context)
    sealed = AESGCM(shared_key).encrypt(iv, message, associated_data)
    ciphertext, tag = sealed[:-TAG_SIZE], sealed[-TAG_SIZE:]
    enc.tag = tag
    metadata.enc_params = enc  # every read is a copy: put the changed one back
    return KivBinaryFormat.with_flags(ALGORITHM, FLAGS, metadata, ciphertext).to_bytes()


def open_sealed(private_key: MLKEM768PrivateKey, blob: bytes, context: bytes = b"") -> bytes:
    """The message inside a container made by seal(). Raises RuntimeError for
    a damaged container (the library's text); ValueError for one this
    receiver's policy refuses (another algorithm, any flag but 0x04, no KEM
    parameters, another recipient, a tag of the wrong length) and for a
    metadata text that is not canonical (the library's text); InvalidTag for
    one whose contents, header or metadata were changed, or opened with
    another context."""
    container = KivBinaryFormat.from_bytes(blob)  # checks the layout and the checksum
    if container.algorithm != ALGORITHM:
        raise ValueError("not an ML-KEM-768 container")
    if int(container.flags) != int(FLAGS):
        raise ValueError(f"flag byte 0x{int(container.flags):02x}: only additional authentication (0x04) is accepted")
    metadata = container.metadata
    kem, enc = metadata.kem_params, metadata.enc_params
    if kem is None:
        raise ValueError("no key-encapsulation parameters")
    if kem.public_key != private_key.public_key().public_bytes_raw():
        raise ValueError("sealed for another key")
    if len(enc.tag) != TAG_SIZE:
        raise ValueError(f"a GCM tag of {len(enc.tag)} bytes, not {TAG_SIZE}")
    associated_data = container.enc_structure(context)  # ValueError unless the text is canonical
    shared_key = private_key.decapsulate(kem.ciphertext)
    return AESGCM(shared_key).decrypt(enc.iv, container.data + enc.tag, associated_data)


def with_custom(blob: bytes, key: str, value: bytes) -> bytes:
    """The same container with a custom entry added, written out whole again,
    so its checksum is right: what someone who can edit files can do."""
    container = KivBinaryFormat.from_bytes(blob)
    metadata = container.metadata
    metadata.add_custom(key, value)
    return KivBinaryFormat.with_flags(container.algorithm, container.flags, metadata, container.data).to_bytes()


def main() -> int:
    receiver = MLKEM768PrivateKey.generate()
    message = b"meet at the north gate at nine"

    blob = seal(receiver.public_key(), message, context=b"inbox/receiver/42")
    print(f"sealed {len(message)} message bytes into a {len(blob)}-byte container")
    assert open_sealed(receiver, blob, context=b"inbox/receiver/42") == message
    print("the receiver decapsulated the key and decrypted the message")

    # Accidental damage: one changed byte of the payload. The checksum
    # catches it before any decryption is tried.
    damaged = bytearray(blob)
    damaged[len(blob) - 40] ^= 0x01
    try:
        open_sealed(receiver, bytes(damaged), context=b"inbox/receiver/42")
        raise AssertionError("a damaged container was accepted")
    except RuntimeError as error:
        assert str(error) == "Checksum validation failed", error
        print(f"a changed byte: refused by the checksum ({error})")

    # A deliberate change: a custom entry added, in a container written again
    # with a correct checksum. The container is well formed; AES-GCM refuses
    # it, since the metadata is part of its associated data.
    forged = with_custom(blob, "filename", b"../../.bashrc")
    KivBinaryFormat.from_bytes(forged).validate()
    try:
        open_sealed(receiver, forged, context=b"inbox/receiver/42")
        raise AssertionError("a changed metadata was accepted")
    except InvalidTag:
        print("a custom entry added, checksum recomputed: the container reads, AES-GCM refuses it (InvalidTag)")

    # The same container opened in another context (moved to another name).
    try:
        open_sealed(receiver, blob, context=b"inbox/someone-else/42")
        raise AssertionError("a container opened in another context was accepted")
    except InvalidTag:
        print("the right container under another name: AES-GCM refuses it (InvalidTag)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
