"""The module against the golden containers of tests/vectors: every refusal
with its whole text, and every accepted container read into its parts and
written again."""

import base64
import json

import pytest

from conftest import VECTORS
from kiv_binary_format import KivBinaryFormat

MANIFEST = json.loads((VECTORS / "manifest.json").read_text(encoding="utf-8"))["vectors"]


def canonical_metadata(meta) -> dict:
    """The metadata object as the library writes it, built from what the attributes read back."""
    b64 = lambda raw: base64.b64encode(raw).decode("ascii")
    b64_map = lambda entries: {key: b64(value) for key, value in entries.items()}
    doc = {"encryption_params": {"iv": b64(meta.enc_params.iv), "tag": b64(meta.enc_params.tag),
                                 "params": b64_map(meta.enc_params.params)}}
    if meta.kem_params is not None:
        k = meta.kem_params
        doc["kem_params"] = {"public_key": b64(k.public_key), "ciphertext": b64(k.ciphertext), "params": b64_map(k.params)}
    if meta.sig_params is not None:
        s = meta.sig_params
        doc["signature_params"] = {"public_key": b64(s.public_key), "signature": b64(s.signature),
                                   "params": b64_map(s.params)}
    if meta.compression_params is not None:
        c = meta.compression_params
        doc["compression_params"] = {"algorithm": c.algorithm, "level": c.level, "original_size": c.original_size,
                                     "params": b64_map(c.params)}
    if meta.custom:
        doc["custom"] = b64_map(meta.custom)
    return doc


@pytest.mark.parametrize("vector", MANIFEST, ids=[v["name"] for v in MANIFEST])
def test_vector(vector):
    blob = (VECTORS / vector["file"]).read_bytes()
    if not vector["valid"]:
        with pytest.raises(RuntimeError) as info:
            KivBinaryFormat.from_bytes(blob)
        assert type(info.value) is RuntimeError and info.value.args == (vector["error"],)
        return
    c = KivBinaryFormat.from_bytes(blob)
    assert c.algorithm.id == vector["algorithm_id"]
    flags = c.flags
    assert [flags.has_compression, flags.has_streaming, flags.has_additional_auth, flags.has_experimental] == [
        bool(vector["flags"] & bit) for bit in (1, 2, 4, 8)]
    assert canonical_metadata(c.metadata) == json.loads(vector["metadata"])
    assert c.data == base64.b64decode(vector["data"])
    rewritten = (VECTORS / vector["rewritten_file"]).read_bytes()
    assert c.to_bytes() == rewritten and c.total_size() == len(rewritten)
    assert KivBinaryFormat.with_flags(c.algorithm, c.flags, c.metadata, c.data).to_bytes() == rewritten
    # Authentication structures only for a text read exactly as it is written.
    assert c.canonical is vector["canonical"]
    if vector["canonical"]:
        assert c.enc_structure().hex() == vector["enc_structure"]
        assert c.sig_structure(external_aad=b"").hex() == vector["sig_structure"]
    else:
        for make in (c.enc_structure, c.sig_structure):
            with pytest.raises(ValueError) as info:
                make()
            assert info.value.args == ("Metadata validation error: Metadata is not in canonical form",)
