"""Every forgery of an authenticated_sender.py container, each refused by
open_from(), and by what: the hybrid recipe's forgeries, a fresh encryption
by someone else, and the sender's signature stripped or replaced."""

import pytest
from cryptography.exceptions import InvalidSignature, InvalidTag
from cryptography.hazmat.primitives.asymmetric.mldsa import MLDSA65PrivateKey
from cryptography.hazmat.primitives.asymmetric.mlkem import MLKEM768PrivateKey
from hypothesis import given, settings, strategies as st

import authenticated_sender as recipe
from forgeries import (add_custom, add_param, change_iv, change_kem_ciphertext, change_signature, rebuilt,
                       set_compression, shifted, spaced, text_of, with_document, with_duplicated_iv, with_text)
from kiv_binary_format import SigParameters

ALICE, MALLORY = MLDSA65PrivateKey.generate(), MLDSA65PrivateKey.generate()
BOB = MLKEM768PrivateKey.generate()
MESSAGE = b"the shipment leaves on tuesday"
BLOB = recipe.seal_from(ALICE, BOB.public_key(), MESSAGE)
NOT_CANONICAL = "Metadata validation error: Metadata is not in canonical form"
UNTRUSTED = "signed by a key this receiver does not trust for this sender"


def keyed_as(signer: MLDSA65PrivateKey):
    """Puts `signer`'s public key in place of the sender's, the signature kept."""
    def change(metadata):
        sig = metadata.sig_params
        metadata.sig_params = SigParameters(signer.public_key().public_bytes_raw(), sig.signature)
    return change


FORGERIES = [
    *[(f"flag byte 0x{bits:02x}", rebuilt(BLOB, flags=bits), ValueError,
       f"flag byte 0x{bits:02x}: only additional authentication (0x04) is accepted") for bits in (0x00, 0x44)],
    ("custom added", rebuilt(BLOB, change=add_custom("filename", b"../../.bashrc")), InvalidSignature, None),
    ("compression added", rebuilt(BLOB, change=set_compression(1)), InvalidSignature, None),
    ("kem params entry", with_document(BLOB, add_param("kem_params", "level", "Aw==")), InvalidSignature, None),
    ("kem ciphertext changed", rebuilt(BLOB, change=change_kem_ciphertext), InvalidSignature, None),
    ("iv changed", rebuilt(BLOB, change=change_iv), InvalidSignature, None),
    ("tag changed", rebuilt(BLOB, tag=bytes(16)), InvalidSignature, None),
    ("ciphertext changed", rebuilt(BLOB, data=bytes(len(MESSAGE))), InvalidSignature, None),
    ("one payload byte moved into the tag", shifted(BLOB, 1), ValueError, "a GCM tag of 17 bytes, not 16"),
    ("white space in the text", with_text(BLOB, spaced(text_of(BLOB))), ValueError, NOT_CANONICAL),
    ("duplicated iv, garbage first", with_text(BLOB, with_duplicated_iv(text_of(BLOB))), ValueError, NOT_CANONICAL),
    ("relabelled Classical", rebuilt(BLOB, algorithm="classical"), ValueError, "not an ML-KEM-768 container"),
    ("signature stripped", rebuilt(BLOB, change=lambda m: setattr(m, "sig_params", None)), ValueError,
     "key-encapsulation or signature parameters missing"),
    ("signature emptied", rebuilt(BLOB, change=change_signature(b"")), InvalidSignature, None),
    ("signature replaced by another key's", recipe.resigned(BLOB, MALLORY), ValueError, UNTRUSTED),
    ("another key's signature, the sender's key claimed",
     rebuilt(recipe.resigned(BLOB, MALLORY), change=keyed_as(ALICE)), InvalidSignature, None),
    ("sealed to bob and signed by someone else", recipe.seal_from(MALLORY, BOB.public_key(), b"cancelled"),
     ValueError, UNTRUSTED),
    ("sealed for another key", recipe.seal_from(ALICE, MLKEM768PrivateKey.generate().public_key(), MESSAGE),
     ValueError, "sealed for another key"),
]


@pytest.mark.parametrize("name, forged, refusal, text", FORGERIES, ids=[f[0] for f in FORGERIES])
def test_every_forgery_is_refused(name, forged, refusal, text):
    with pytest.raises(refusal) as info:
        recipe.open_from(BOB, ALICE.public_key(), forged)
    assert type(info.value) is refusal
    if text is not None:
        assert str(info.value) == text


def test_a_re_signed_container_fails_the_aead_even_for_a_receiver_that_trusts_the_new_signer():
    """The AEAD bound the intended signer's key: replacing the signature
    cannot make alice's ciphertext mallory's message."""
    with pytest.raises(InvalidTag):
        recipe.open_from(BOB, MALLORY.public_key(), recipe.resigned(BLOB, MALLORY))


def test_the_context_is_bound():
    blob = recipe.seal_from(ALICE, BOB.public_key(), MESSAGE, context=b"orders/7")
    assert recipe.open_from(BOB, ALICE.public_key(), blob, context=b"orders/7") == MESSAGE
    with pytest.raises(InvalidSignature):
        recipe.open_from(BOB, ALICE.public_key(), blob, context=b"orders/8")


@settings(max_examples=15, deadline=None)
@given(message=st.binary(max_size=5000), context=st.binary(max_size=64))
def test_honest_round_trips(message, context):
    blob = recipe.seal_from(ALICE, BOB.public_key(), message, context)
    assert recipe.open_from(BOB, ALICE.public_key(), blob, context) == message
