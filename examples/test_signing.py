"""Every forgery of a signing.py container that an attacker who can edit
files can make, each refused by verified_payload(), and by what; honest round
trips."""

import pytest
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric.mldsa import MLDSA65PrivateKey
from hypothesis import given, settings, strategies as st

import signing as recipe
from forgeries import (add_custom, add_kem_params, add_param, change_iv, change_signature, rebuilt, reordered,
                       set_compression, spaced, text_of, with_document, with_duplicated_iv, with_text,
                       with_unknown_member)
from kiv_binary_format import KivBinaryFormat, SigParameters

PUBLISHER, IMPOSTOR = MLDSA65PrivateKey.generate(), MLDSA65PrivateKey.generate()
TRUSTED = PUBLISHER.public_key()
PAYLOAD = b"release 2.0.2: sha256 of the tarball is ..."
BLOB = recipe.sign(PUBLISHER, PAYLOAD)
SIGNATURE = KivBinaryFormat.from_bytes(BLOB).metadata.sig_params.signature
NOT_CANONICAL = "Metadata validation error: Metadata is not in canonical form"


def claimed_by_publisher(blob: bytes) -> bytes:
    """The impostor's container with the publisher's key put where the signer's belongs."""
    def change(metadata):
        sig = metadata.sig_params
        metadata.sig_params = SigParameters(TRUSTED.public_bytes_raw(), sig.signature)
    return rebuilt(blob, change=change)


FORGERIES = [
    *[(f"flag byte 0x{bits:02x}", rebuilt(BLOB, flags=bits), ValueError,
       f"flag byte 0x{bits:02x}: only additional authentication (0x04) is accepted")
      for bits in (0x00, 0x01, 0x06, 0x24, 0xFF)],
    ("custom added", rebuilt(BLOB, change=add_custom("content-type", b"text/html")), InvalidSignature, None),
    ("compression added", rebuilt(BLOB, change=set_compression(1)), InvalidSignature, None),
    ("encryption params entry", with_document(BLOB, add_param("encryption_params", "mode", "AQ==")),
     InvalidSignature, None),
    ("signature params entry", with_document(BLOB, add_param("signature_params", "hash", "AQ==")),
     InvalidSignature, None),
    ("kem_params added", rebuilt(BLOB, change=add_kem_params), InvalidSignature, None),
    ("a junk tag", rebuilt(BLOB, tag=b"junk"), InvalidSignature, None),
    ("iv changed", rebuilt(BLOB, change=change_iv), InvalidSignature, None),
    ("payload changed", rebuilt(BLOB, data=PAYLOAD + b" EVIL"), InvalidSignature, None),
    ("payload emptied", rebuilt(BLOB, data=b""), InvalidSignature, None),
    ("signature emptied", rebuilt(BLOB, change=change_signature(b"")), InvalidSignature, None),
    ("signature changed", rebuilt(BLOB, change=change_signature(bytes([SIGNATURE[0] ^ 1]) + SIGNATURE[1:])),
     InvalidSignature, None),
    ("white space in the text", with_text(BLOB, spaced(text_of(BLOB))), ValueError, NOT_CANONICAL),
    ("unknown member in the text", with_text(BLOB, with_unknown_member(text_of(BLOB))), ValueError, NOT_CANONICAL),
    ("duplicated iv, garbage first", with_text(BLOB, with_duplicated_iv(text_of(BLOB))), ValueError, NOT_CANONICAL),
    ("members reordered", with_text(BLOB, reordered(text_of(BLOB))), ValueError, NOT_CANONICAL),
    ("relabelled ML-DSA-87", rebuilt(BLOB, algorithm="ml-dsa-87"), ValueError, "not an ML-DSA-65 container"),
    ("signature_params removed", rebuilt(BLOB, change=lambda m: setattr(m, "sig_params", None)), ValueError,
     "the container is not signed"),
    ("signed and keyed by an impostor", recipe.sign(IMPOSTOR, PAYLOAD), ValueError,
     "signed by a key this receiver does not trust"),
    ("signed by an impostor, the publisher's key claimed", claimed_by_publisher(recipe.sign(IMPOSTOR, PAYLOAD)),
     InvalidSignature, None),
    ("a byte changed, checksum not recomputed", BLOB[:-40] + bytes([BLOB[-40] ^ 1]) + BLOB[-39:], RuntimeError,
     "Checksum validation failed"),
]


@pytest.mark.parametrize("name, forged, refusal, text", FORGERIES, ids=[f[0] for f in FORGERIES])
def test_every_forgery_is_refused(name, forged, refusal, text):
    with pytest.raises(refusal) as info:
        recipe.verified_payload(TRUSTED, forged)
    assert type(info.value) is refusal
    if text is not None:
        assert str(info.value) == text


def test_the_context_is_bound():
    blob = recipe.sign(PUBLISHER, PAYLOAD, context=b"releases/2.0.2")
    assert recipe.verified_payload(TRUSTED, blob, context=b"releases/2.0.2") == PAYLOAD
    with pytest.raises(InvalidSignature):
        recipe.verified_payload(TRUSTED, blob, context=b"releases/2.0.3")


@settings(max_examples=20, deadline=None)
@given(payload=st.binary(max_size=5000), context=st.binary(max_size=64))
def test_honest_round_trips(payload, context):
    assert recipe.verified_payload(TRUSTED, recipe.sign(PUBLISHER, payload, context), context) == payload
