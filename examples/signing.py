"""Signing: an ML-DSA-65 signature and the signer's public key in a
container, checked by the receiver.

    python examples/signing.py

The publisher signs what the receiver will act on: the algorithm id, the
flag byte, the IV and the payload. The container carries the signature and
the publisher's public key in its signature parameters. The receiver checks
the signature with the key it already trusts for that publisher: a key read
from the container itself would only prove that whoever wrote the container
also signed it. Cryptography: pyca/cryptography (48.0 or newer has ML-DSA).
"""

import os
import struct
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric.mldsa import MLDSA65PrivateKey, MLDSA65PublicKey

from kiv_binary_format import (Algorithm, EncParameters, FormatFlags, KivBinaryFormat, KivMetadata,
                               SigParameters)

ALGORITHM = Algorithm("ml-dsa-65")


def signed_bytes(algorithm: Algorithm, flags: FormatFlags, iv: bytes, payload: bytes) -> bytes:
    """What the signature covers, each part with its length, so no two
    different containers sign the same bytes."""
    return (b"kiv-signed-container" + struct.pack("<HBI", algorithm.id, int(flags), len(iv)) + iv
            + struct.pack("<Q", len(payload)) + payload)


def sign(publisher: MLDSA65PrivateKey, payload: bytes) -> bytes:
    flags = FormatFlags().with_additional_auth()
    # The format asks for an IV; for a signed, unencrypted payload it is a
    # random nonce that makes each container unique, covered by the signature.
    iv = os.urandom(16)
    signature = publisher.sign(signed_bytes(ALGORITHM, flags, iv, payload))
    metadata = KivMetadata(
        EncParameters(iv=iv, tag=b""),
        None,
        SigParameters(public_key=publisher.public_key().public_bytes_raw(), signature=signature),
        None,
    )
    return KivBinaryFormat.with_flags(ALGORITHM, flags, metadata, payload).to_bytes()


def verified_payload(trusted: MLDSA65PublicKey, blob: bytes) -> bytes:
    """The payload, once its signature checks out under `trusted`. Raises
    RuntimeError for a damaged container, ValueError for one signed by another
    key, InvalidSignature for one whose signed parts were changed."""
    container = KivBinaryFormat.from_bytes(blob)
    sig = container.metadata.sig_params
    if sig is None:
        raise ValueError("the container is not signed")
    if sig.public_key != trusted.public_bytes_raw():
        raise ValueError("signed by a key this receiver does not trust")
    iv = container.metadata.enc_params.iv
    trusted.verify(sig.signature, signed_bytes(container.algorithm, container.flags, iv, container.data))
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
