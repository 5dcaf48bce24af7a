"""An authenticated sender: a message encrypted to the receiver as in
examples/hybrid_encryption.py (ML-KEM-768 and AES-256-GCM), then signed by
the sender with ML-DSA-65, so the receiver knows who sent it.

    python examples/authenticated_sender.py

Encrypting to a public key proves nothing about the sender: anyone can do it.
Here the sender puts its own ML-DSA-65 public key in ``signature_params``,
with an empty signature, before encrypting, so the ``enc_structure`` the AEAD
authenticates names the intended signer. It then signs the container's
``sig_structure``, which covers the header, the metadata (the tag and the
signer's key included) and the ciphertext, and puts the signature in its
place.

The receiver checks the signature first, with the key it trusts for that
sender (never the key the container offers), and decrypts only then. A
signature stripped and replaced by another key's fails twice over: the key is
not the trusted one, and the AEAD, which bound the intended signer's key,
refuses the changed metadata. Cryptography: pyca/cryptography (48.0 or newer
has ML-KEM and ML-DSA).
"""

import os
import sys

from cryptography.exceptions import InvalidSignature, InvalidTag
from cryptography.hazmat.primitives.asymmetric.mldsa import MLDSA65PrivateKey, MLDSA65PublicKey
from cryptography.hazmat.primitives.asymmetric.mlkem import MLKEM768PrivateKey, MLKEM768PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from kiv_binary_format import (Algorithm, EncParameters, FormatFlags, KemParameters, KivBinaryFormat, KivMetadata,
                               SigParameters)

ALGORITHM = Algorithm("ml-kem-768")
FLAGS = FormatFlags().with_additional_auth()  # the only flag bit these containers have
TAG_SIZE = 16
IV_SIZE = 12


def seal_from(sender: MLDSA65PrivateKey, recipient: MLKEM768PublicKey, message: bytes,
              context: bytes = b"") -> bytes:
    """A container holding `message` for `recipient` alone, signed by
    `sender`. `context` (external_aad) must be given again to open it."""
    shared_key, kem_ciphertext = recipient.encapsulate()
    iv = os.urandom(IV_SIZE)
    enc = EncParameters(iv=iv, tag=b"")
    sig = SigParameters(public_key=sender.public_key().public_bytes_raw(), signature=b"")
    metadata = KivMetadata(enc, KemParameters(public_key=recipient.public_bytes_raw(), ciphertext=kem_ciphertext),
                           sig, None)
    # 1. Encrypt: the associated data names the signer, and has neither the
    #    tag nor the signature in it.
    associated_data = KivBinaryFormat.with_flags(ALGORITHM, FLAGS, metadata, b"").enc_structure(context)
    sealed = AESGCM(shared_key).encrypt(iv, message, associated_data)
    ciphertext, tag = sealed[:-TAG_SIZE], sealed[-TAG_SIZE:]
    enc.tag = tag
    metadata.enc_params = enc
    # 2. Sign what the receiver will read: the tag and the ciphertext included.
    unsigned = KivBinaryFormat.with_flags(ALGORITHM, FLAGS, metadata, ciphertext)
    sig.signature = sender.sign(unsigned.sig_structure(context))
    metadata.sig_params = sig
    return KivBinaryFormat.with_flags(ALGORITHM, FLAGS, metadata, ciphertext).to_bytes()


def open_from(private_key: MLKEM768PrivateKey, trusted_sender: MLDSA65PublicKey, blob: bytes,
              context: bytes = b"") -> bytes:
    """The message inside a container made by seal_from(), once its signature
    checks out under `trusted_sender`. Raises RuntimeError for a damaged
    container (the library's text); ValueError for one this receiver's policy
    refuses (another algorithm, any flag but 0x04, a missing part, another
    recipient or signer, a tag of the wrong length) and for a metadata text
    that is not canonical (the library's text); InvalidSignature for one whose
    signed parts were changed; InvalidTag if the AEAD refuses it."""
    container = KivBinaryFormat.from_bytes(blob)
    if container.algorithm != ALGORITHM:
        raise ValueError("not an ML-KEM-768 container")
    if int(container.flags) != int(FLAGS):
        raise ValueError(f"flag byte 0x{int(container.flags):02x}: only additional authentication (0x04) is accepted")
    metadata = container.metadata
    kem, enc, sig = metadata.kem_params, metadata.enc_params, metadata.sig_params
    if kem is None or sig is None:
        raise ValueError("key-encapsulation or signature parameters missing")
    if kem.public_key != private_key.public_key().public_bytes_raw():
        raise ValueError("sealed for another key")
    if sig.public_key != trusted_sender.public_bytes_raw():
        raise ValueError("signed by a key this receiver does not trust for this sender")
    if len(enc.tag) != TAG_SIZE:
        raise ValueError(f"a GCM tag of {len(enc.tag)} bytes, not {TAG_SIZE}")
    # The sender first, then the message.
    trusted_sender.verify(sig.signature, container.sig_structure(context))  # ValueError unless canonical
    shared_key = private_key.decapsulate(kem.ciphertext)
    return AESGCM(shared_key).decrypt(enc.iv, container.data + enc.tag, container.enc_structure(context))


def resigned(blob: bytes, signer: MLDSA65PrivateKey) -> bytes:
    """The container with its signature stripped and replaced by `signer`'s,
    over the container as it now stands: what someone who intercepts it and
    has a key of their own can do."""
    container = KivBinaryFormat.from_bytes(blob)
    metadata = container.metadata
    metadata.sig_params = SigParameters(public_key=signer.public_key().public_bytes_raw(), signature=b"")
    unsigned = KivBinaryFormat.with_flags(container.algorithm, container.flags, metadata, container.data)
    metadata.sig_params = SigParameters(public_key=signer.public_key().public_bytes_raw(),
                                        signature=signer.sign(unsigned.sig_structure()))
    return KivBinaryFormat.with_flags(container.algorithm, container.flags, metadata, container.data).to_bytes()


def main() -> int:
    alice, mallory = MLDSA65PrivateKey.generate(), MLDSA65PrivateKey.generate()
    bob = MLKEM768PrivateKey.generate()
    message = b"the shipment leaves on tuesday"

    blob = seal_from(alice, bob.public_key(), message)
    print(f"alice sealed {len(message)} bytes for bob and signed them: a {len(blob)}-byte container")
    assert open_from(bob, alice.public_key(), blob) == message
    print("bob checked alice's signature, then decrypted the message")

    # A changed ciphertext, the container written again with a correct checksum.
    container = KivBinaryFormat.from_bytes(blob)
    changed = bytes([container.data[0] ^ 1]) + container.data[1:]
    try:
        open_from(bob, alice.public_key(),
                  KivBinaryFormat.with_flags(container.algorithm, container.flags, container.metadata,
                                             changed).to_bytes())
        raise AssertionError("a changed ciphertext was accepted")
    except InvalidSignature:
        print("a changed ciphertext, checksum recomputed: refused by alice's signature (InvalidSignature)")

    # Mallory can encrypt to bob's public key too, but cannot sign as alice.
    try:
        open_from(bob, alice.public_key(), seal_from(mallory, bob.public_key(), b"the shipment is cancelled"))
        raise AssertionError("a message from someone else was accepted as alice's")
    except ValueError as error:
        print(f"a message sealed and signed by mallory: refused ({error})")

    # Mallory strips alice's signature and signs alice's container herself.
    try:
        open_from(bob, mallory.public_key(), resigned(blob, mallory))
        raise AssertionError("a re-signed container was accepted")
    except InvalidTag:
        print("alice's container re-signed by mallory, even were mallory trusted: the AEAD bound alice's key "
              "(InvalidTag)")
    try:
        open_from(bob, alice.public_key(), resigned(blob, mallory))
        raise AssertionError("a re-signed container was accepted")
    except ValueError as error:
        print(f"the same container, checked against alice's key: refused ({error})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
