"""Every forgery of a hybrid_encryption.py container that an attacker who can
edit files can make, each refused by open_sealed(), and by what; honest
round trips; and the one thing the recipe cannot refuse, a fresh encryption
to the receiver's public key."""

import pytest
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.asymmetric.mlkem import MLKEM768PrivateKey
from hypothesis import given, settings, strategies as st

import hybrid_encryption as recipe
from forgeries import (add_custom, add_param, add_signature_params, change_iv, change_kem_ciphertext, rebuilt,
                       reordered, set_compression, shifted, spaced, text_of, with_document, with_duplicated_iv,
                       with_text, with_unknown_member)
from kiv_binary_format import KivBinaryFormat

RECEIVER = MLKEM768PrivateKey.generate()
MESSAGE = b"meet at the north gate at nine"
BLOB = recipe.seal(RECEIVER.public_key(), MESSAGE)
NOT_CANONICAL = "Metadata validation error: Metadata is not in canonical form"

# (what was done, the forged container, what refuses it, its text or None)
FORGERIES = [
    *[(f"flag byte 0x{bits:02x}", rebuilt(BLOB, flags=bits), ValueError,
       f"flag byte 0x{bits:02x}: only additional authentication (0x04) is accepted")
      for bits in (0x00, 0x01, 0x05, 0x0C, 0x14, 0xFF)],
    ("custom content-type added", rebuilt(BLOB, change=add_custom("content-type", b"text/html")), InvalidTag, None),
    ("custom recipient-id added", rebuilt(BLOB, change=add_custom("recipient-id", b"mallory")), InvalidTag, None),
    ("custom filename added", rebuilt(BLOB, change=add_custom("filename", b"../../.bashrc")), InvalidTag, None),
    ("compression, original_size 1", rebuilt(BLOB, change=set_compression(1)), InvalidTag, None),
    ("compression, original_size 2^64-1", rebuilt(BLOB, change=set_compression(2 ** 64 - 1)), InvalidTag, None),
    ("encryption params entry", with_document(BLOB, add_param("encryption_params", "mode", "AQ==")), InvalidTag,
     None),
    ("kem params entry", with_document(BLOB, add_param("kem_params", "level", "Aw==")), InvalidTag, None),
    ("signature_params added", rebuilt(BLOB, change=add_signature_params), InvalidTag, None),
    ("kem ciphertext changed", rebuilt(BLOB, change=change_kem_ciphertext), InvalidTag, None),
    ("iv changed", rebuilt(BLOB, change=change_iv), InvalidTag, None),
    ("tag changed", rebuilt(BLOB, tag=bytes(16)), InvalidTag, None),
    ("payload changed", rebuilt(BLOB, data=bytes(len(MESSAGE))), InvalidTag, None),
    ("white space in the text", with_text(BLOB, spaced(text_of(BLOB))), ValueError, NOT_CANONICAL),
    ("unknown member in the text", with_text(BLOB, with_unknown_member(text_of(BLOB))), ValueError, NOT_CANONICAL),
    ("duplicated iv, garbage first", with_text(BLOB, with_duplicated_iv(text_of(BLOB))), ValueError, NOT_CANONICAL),
    ("members reordered", with_text(BLOB, reordered(text_of(BLOB))), ValueError, NOT_CANONICAL),
    ("one payload byte moved into the tag", shifted(BLOB, 1), ValueError, "a GCM tag of 17 bytes, not 16"),
    ("one tag byte moved into the payload", shifted(BLOB, -1), ValueError, "a GCM tag of 15 bytes, not 16"),
    ("the whole payload moved into the tag", shifted(BLOB, len(MESSAGE)), ValueError,
     f"a GCM tag of {16 + len(MESSAGE)} bytes, not 16"),
    ("tag truncated", rebuilt(BLOB, tag=KivBinaryFormat.from_bytes(BLOB).metadata.enc_params.tag[:12]), ValueError,
     "a GCM tag of 12 bytes, not 16"),
    ("relabelled Classical", rebuilt(BLOB, algorithm="classical"), ValueError, "not an ML-KEM-768 container"),
    ("relabelled ML-KEM-1024", rebuilt(BLOB, algorithm="ml-kem-1024"), ValueError, "not an ML-KEM-768 container"),
    ("sealed for another key", recipe.seal(MLKEM768PrivateKey.generate().public_key(), MESSAGE), ValueError,
     "sealed for another key"),
    ("a byte changed, checksum not recomputed", BLOB[:-40] + bytes([BLOB[-40] ^ 1]) + BLOB[-39:], RuntimeError,
     "Checksum validation failed"),
]


@pytest.mark.parametrize("name, forged, refusal, text", FORGERIES, ids=[f[0] for f in FORGERIES])
def test_every_forgery_is_refused(name, forged, refusal, text):
    with pytest.raises(refusal) as info:
        recipe.open_sealed(RECEIVER, forged)
    assert type(info.value) is refusal
    if text is not None:
        assert str(info.value) == text


def test_the_context_is_bound():
    blob = recipe.seal(RECEIVER.public_key(), MESSAGE, context=b"inbox/receiver/42")
    assert recipe.open_sealed(RECEIVER, blob, context=b"inbox/receiver/42") == MESSAGE
    for other in (b"", b"inbox/receiver/43"):
        with pytest.raises(InvalidTag):
            recipe.open_sealed(RECEIVER, blob, context=other)


def test_a_container_sealed_as_classical_cannot_be_relabelled(monkeypatch):
    """An inventory must not count a Classical container as ML-KEM-768: the
    algorithm id is authenticated, so the relabelled one does not open."""
    from kiv_binary_format import Algorithm
    monkeypatch.setattr(recipe, "ALGORITHM", Algorithm("classical"))
    classical = recipe.seal(RECEIVER.public_key(), MESSAGE)
    monkeypatch.undo()
    with pytest.raises(InvalidTag):
        recipe.open_sealed(RECEIVER, rebuilt(classical, algorithm="ml-kem-768"))


def test_a_fresh_encryption_to_the_public_key_opens():
    """Not a forgery the recipe can refuse: anyone may encrypt to a public
    key. Knowing the sender takes a signature (authenticated_sender.py)."""
    assert recipe.open_sealed(RECEIVER, recipe.seal(RECEIVER.public_key(), b"from anyone")) == b"from anyone"


@settings(max_examples=25, deadline=None)
@given(message=st.binary(max_size=5000), context=st.binary(max_size=64))
def test_honest_round_trips(message, context):
    blob = recipe.seal(RECEIVER.public_key(), message, context)
    assert recipe.open_sealed(RECEIVER, blob, context) == message
