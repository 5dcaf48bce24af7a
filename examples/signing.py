"""Signing: an ML-DSA-65 signature over a container's ``sig_structure``, and
the signer's public key in the container, checked by the receiver.

    python examples/signing.py

The publisher signs the container's ``sig_structure``: the header (algorithm
id, the whole flag byte), the canonical metadata text with the signature
left empty, a context the caller may add (here an optional ``context``), the
payload's length and the payload. So every part of the container but the
signature itself is covered; changing any of them and writing the container
again with a fresh checksum makes the signature fail. The publisher sets flag
0x04 (additional authentication) and the receiver requires it.

The receiver checks the signature with the key it already trusts for that
publisher: a key read from the container itself would only prove that
whoever wrote the container also signed it. Cryptography: pyca/cryptography
(48.0 or newer has ML-DSA).
"""

import os
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric.mldsa import MLDSA65PrivateKey, MLDSA65PublicKey

from kiv_binary_format import Algorithm, EncParameters, FormatFlags, KivBinaryFormat, KivMetadata, SigParameters

ALGORITHM = Algorithm("ml-dsa-65")
FLAGS = FormatFlags().with_additional_auth()  # the only flag bit these containers have


def sign(publisher: MLDSA65PrivateKey, payload: bytes, context: bytes = b"") -> bytes:
    """A container holding `payload`, signed by `publisher`. `context`
    (external_aad) must be given again to verify it."""
    # The format asks for an IV; for a signed, unencrypted payload it is a
    # random nonce that makes each container unique, covered by the signature.
    sig = SigParameters(public_key=publisher.public_key().public_bytes_raw(), signature=b"")
    metadata = KivMetadata(EncParameters(iv=os.urandom(16), tag=b""), None, sig, None)
    # What is signed does not hold the signature: take it from the container
    # built with an empty one, then build the container with the signature.
    unsigned = KivBinaryFormat.with_flags(ALGORITHM, FLAGS, metadata, payload)
    sig.signature = publisher.sign(unsigned.sig_structure(context))
    metadata.sig_params = sig
    return KivBinaryFormat.with_flags(ALGORITHM, FLAGS, metadata, payload).to_bytes()


def verified_payload(trusted: MLDSA65PublicKey, blob: bytes, context: bytes = b"") -> bytes:
    """The payload, once its signature checks out under `trusted`. Raises
    RuntimeError for a damaged container (the library's text); ValueError for
    one this receiver's policy refuses (another algorithm, any flag but 0x04,
    no signature, another signer's key) and for a metadata text that is not
    canonical (the library's text); InvalidSignature for one whose signed
    parts were changed, or verified with another context."""
    container = KivBinaryFormat.from_bytes(blob)
    if container.algorithm != ALGORITHM:
        raise ValueError("not an ML-DSA-65 container")
    if int(container.flags) != int(FLAGS):
        raise ValueError(f"flag byte 0x{int(container.flags):02x}: only additional authentication (0x04) is accepted")
    sig = container.metadata.sig_params
    if sig is None:
        raise ValueError("the container is not signed")
    if sig.public_key != trusted.public_bytes_raw():
        raise ValueError("signed by a key this receiver does not trust")
    trusted.verify(sig.signature, container.sig_structure(context))  # ValueError unless the text is canonical
    return container.data


def rewritten(blob: bytes, payload: bytes) -> bytes:
    """The container with another payload, written again with a correct
    checksum but the old signature."""
    container = KivBinaryFormat.from_bytes(blob)
    return KivBinaryFormat.with_flags(container.algorithm, container.flags, container.metadata, payload).to_bytes()


def main() -> int:
    publisher = MLDSA65PrivateKey.generate()
    trusted = publisher.public_key()  # known to the receiver beforehand
    release = b"release 2.0.2: sha256 of the tarball is ..."

    blob = sign(publisher, release)
    sig = KivBinaryFormat.from_bytes(blob).metadata.sig_params
    assert sig is not None
    print(f"signed a {len(release)}-byte payload: {len(sig.signature)}-byte signature, "
          f"{len(sig.public_key)}-byte public key, {len(blob)}-byte container")
    assert verified_payload(trusted, blob) == release
    print("the receiver verified the signature with the key it trusts")

    try:
        verified_payload(trusted, rewritten(blob, b"release 2.0.2: sha256 of the tarball is EVIL"))
        raise AssertionError("a changed payload was accepted")
    except InvalidSignature:
        print("a changed payload, checksum recomputed: refused by the signature (InvalidSignature)")

    impostor = MLDSA65PrivateKey.generate()
    try:
        verified_payload(trusted, sign(impostor, b"release 2.0.3"))
        raise AssertionError("a container signed by another key was accepted")
    except ValueError as error:
        assert str(error) == "signed by a key this receiver does not trust"
        print(f"a container signed and keyed by someone else: refused ({error})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
