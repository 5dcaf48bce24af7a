#!/usr/bin/env python3
"""Writes the seed corpora of the fuzzers into fuzz/corpus/<fuzzer>/.

Seeds are small, one per interesting shape: the golden containers of
tests/vectors (good ones, and one for each way the reader refuses one),
metadata texts around every reader
rule, algorithm names in their accepted spellings, call sequences for the
C face, and containers and records for the C face's streaming handles. Standard library only; run it again after changing it and commit the
output. Files already in the corpus directories (regression seeds saved from
fuzzer findings) are left alone.
"""
import json
import pathlib
import struct
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
VECTORS = ROOT / "tests" / "vectors"
sys.path.insert(0, str(VECTORS))

from container_parts import b64, canonical, container, metadata_text  # noqa: E402  (the one container builder)
from make_vectors import COMPRESSION_EXAMPLE, FULL_META, WORKED, WORKED_META  # noqa: E402


def metadata(iv=b"\x01\x02\x03\x04", tag=b"") -> dict:
    """The minimal metadata object, for texts built around it."""
    return {"encryption_params": {"iv": b64(iv), "tag": b64(tag), "params": {}}}


def container_seeds() -> dict:
    """Every golden container, valid and damaged: one seed per way the reader
    accepts or refuses a container."""
    manifest = json.loads((VECTORS / "manifest.json").read_text(encoding="utf-8"))["vectors"]
    return {vector["name"]: (VECTORS / vector["file"]).read_bytes() for vector in manifest}


def metadata_seeds() -> dict:
    nested = lambda depth: b'{"x":' + b"[" * (depth - 1) + b"]" * (depth - 1) + b',"encryption_params":' \
        + canonical(metadata()["encryption_params"]) + b"}"
    enc = b'{"iv":"AQIDBA==","tag":""}'
    seeds = {
        "minimal": WORKED_META,
        "canonical_kem_sig": metadata_text(iv=bytes(range(12)), tag=bytes(16), kem=(bytes(range(200)), b"c" * 97),
                                           sig=(b"v" * 31, bytes(range(255, 0, -1)))),
        "compression_example": COMPRESSION_EXAMPLE,
        "full": FULL_META,
        "whitespace": b' \t\r\n{ "encryption_params" : { "iv" : "AQIDBA==" , "tag" : "" } } \n',
        "duplicate_encryption_params": b'{"encryption_params":{"iv":"","tag":""},"encryption_params":' + enc + b"}",
        "escapes": b'{"encryption_params":' + enc + b',"custom":{"\\u00e9\\n\\"\\\\\\/\\b\\f\\r\\t\\u0001":"",'
                   b'"\\ud83d\\ude00":"AA==","\xc3\xa9\x7f":"AAE="}}',
        "depth_127": nested(127),
        "depth_128": nested(128),
        "compression_edges": b'{"encryption_params":' + enc + b',"compression_params":{"algorithm":7,'
                             b'"level":256,"original_size":18446744073709551616,"params":[]}}',
        "compression_fraction": b'{"encryption_params":' + enc + b',"compression_params":{"algorithm":"z",'
                                b'"level":3e0,"original_size":-1}}',
        "kem_null": b'{"encryption_params":' + enc + b',"kem_params":null,"signature_params":[1]}',
        "kem_empty_object": b'{"encryption_params":' + enc + b',"kem_params":{}}',
        "iv_number": b'{"encryption_params":{"iv":1,"tag":""}}',
        "iv_unpadded": b'{"encryption_params":{"iv":"AQIDBA","tag":""}}',
        "iv_last_symbol": b'{"encryption_params":{"iv":"AQIDBB==","tag":""}}',
        "params_order": b'{"encryption_params":{"iv":"AQIDBA==","tag":"","params":{"z":1,"a":"A"}}}',
        "not_object": b'"encryption_params"',
        "empty": b"",
        "only_whitespace": b" \n\t ",
        "trailing_characters": WORKED_META + b"x",
        "lone_surrogate": b'{"encryption_params":' + enc + b',"custom":{"\\ud800":""}}',
        "invalid_utf8": b'{"encryption_params":' + enc + b',"custom":{"\xc0\xaf":""}}',
    }
    return seeds


SHORT_NAMES = [
    "classical", "password-classical", "hybrid", "post-quantum", "multi-algorithm", "ml-kem-1024", "multi-kem",
    "multi-kem-triple", "quad-layer", "lattice-code-hybrid", "pq3-stack", "max-secure-lightweight",
    "max-secure-pure-pq", "max-secure-hybrid", "max-secure-stateless", "max-secure-crypto-agile",
    "max-secure-kiv-zk", "max-secure-hybrid-transition", "fn-dsa-512-compact", "fn-dsa-1024-security",
    "fn-dsa-fp-hardened", "fn-dsa-dual-signature", "fn-dsa-transition", "fn-dsa-zk", "fn-dsa-zk-stack",
    "fn-dsa-transition-stack", "quantum-lattice-fusion", "post-zk-homomorphic", "quantum-resistant-consensus",
    "entropy-orchestrated", "lattice-code-hybrid-fn", "ai-synthesized-crypto-agile", "experimental", "hqc-128",
    "hqc-192", "hqc-256", "ml-kem-512", "ml-kem-768", "ml-dsa-44", "ml-dsa-65", "ml-dsa-87", "slh-dsa-sha2-128s",
    "slh-dsa-sha2-128f", "slh-dsa-sha2-192s", "slh-dsa-sha2-192f", "slh-dsa-sha2-256s", "slh-dsa-sha2-256f",
]


def name_seeds() -> dict:
    seeds = {f"short_{i:02d}": name.encode() for i, name in enumerate(SHORT_NAMES)}
    spellings = {
        "upper": "MAX-SECURE-KIV-ZK", "mixed": "ML-KEM-768", "underscores": "ml_kem_768", "dots": "ml.kem.768",
        "spaces": " ml kem 768 ", "joined": "mlkem768", "bang": "classical!", "display_zk": "Max Secure: KIV + ZK",
        "display_slh": "SLH-DSA-SHA2-128s", "display_transition": "FN-DSA: Transition Stack",
        "kelvin": "ml-\u212aem-768", "accent": "ml-kem-768\u00e9", "dotted_i": "\u0130ml-kem-768",
        "separators": "---", "blanks": "   ", "empty": "", "prefix_only": "ml-kem",
    }
    seeds.update({f"spelling_{k}": v.encode("utf-8") for k, v in spellings.items()})
    seeds["invalid_utf8"] = b"ml-kem\xc0\xaf768"
    seeds["truncated_utf8"] = b"hybrid\xe2\x84"
    return seeds


# The C face harness reads a stream of calls; see fuzz/fuzz_c_api.cpp.
NEW, NEW_KEM, FROM_BYTES, REPARSE, TO_BYTES, GETTERS, FREE, CONSTANTS, NEW_WITH_METADATA = range(9)


def op(code: int, slot: int = 0) -> bytes:
    return bytes([(code if code < 8 else 0x20) | slot << 3])


def raw_id(value: int) -> bytes:
    return b"\x80" + struct.pack("<H", value)


def field(raw: bytes) -> bytes:
    return (bytes([len(raw)]) if len(raw) < 0xFF else b"\xff" + struct.pack("<H", len(raw))) + raw


def call(code: int, slot: int, algorithm: bytes, null_bits: int, *fields: bytes) -> bytes:
    return op(code, slot) + algorithm + bytes([null_bits]) + b"".join(field(f) for f in fields)


def inspect(slot: int) -> bytes:
    return op(TO_BYTES, slot) + op(GETTERS, slot)


def c_api_seeds() -> dict:
    worked = call(NEW, 0, raw_id(0x0701), 0, b"\x01\x02\x03\x04", b"", b"hello")
    return {
        "worked_round_trip": worked + inspect(0) + op(REPARSE, 0) + b"\x01\x00\x00\x00"
                             + op(REPARSE, 0) + b"\x02\x55\x00\x01" + inspect(1) + op(FREE, 0) + op(CONSTANTS),
        "with_kem": call(NEW_KEM, 1, b"\x05", 0, b"iv", b"tag", b"K" * 40, b"C" * 20, b"payload") + inspect(1),
        "null_pointers": b"".join(call(NEW, 0, raw_id(0x0701), 1 << i, b"iv", b"", b"d") + op(GETTERS, 0)
                                  for i in range(3))
                         + call(NEW_KEM, 2, raw_id(0x0701), 0x08, b"iv", b"", b"", b"", b"") + op(GETTERS, 2),
        "unknown_ids": b"".join(call(NEW, 0, raw_id(v), 0, b"iv", b"", b"d") for v in (0, 0x0052, 0xFFFF)),
        "empty_iv": call(NEW, 3, b"\x10", 0, b"", b"", b"data") + inspect(3) + op(FREE, 3),
        "empty_data": call(NEW, 0, b"\x00", 0, b"iv", b"", b"") + inspect(0),
        "read_bytes": call(FROM_BYTES, 0, b"", 0, WORKED) + inspect(0)
                      + call(FROM_BYTES, 1, b"", 1, WORKED) + inspect(1)
                      + call(FROM_BYTES, 2, b"", 0, WORKED[:51]) + inspect(2)
                      + call(FROM_BYTES, 3, b"", 0, container(FULL_META, b"x" * 300)) + inspect(3),
        "null_handles": inspect(0) + op(FREE, 1) + op(REPARSE, 2) + b"\x00\x00\x00\x00" + op(CONSTANTS),
        "read_bytes_with_error": call(FROM_BYTES, 0, b"", 2, WORKED) + inspect(0)
                                 + call(FROM_BYTES, 1, b"", 2, WORKED[:-1]) + inspect(1)
                                 + call(FROM_BYTES, 2, b"", 6, WORKED[:51]) + call(FROM_BYTES, 3, b"", 3, WORKED),
        "with_metadata": call(NEW_WITH_METADATA, 0, raw_id(0x0701) + b"\xf5", 0, FULL_META, b"payload") + inspect(0)
                         + op(REPARSE, 0) + b"\x01\x00\x00\x00"
                         + call(NEW_WITH_METADATA, 2, b"\x03\x00", 0, b" " + WORKED_META + b"\n", b"") + inspect(2),
        "with_metadata_refused": call(NEW_WITH_METADATA, 0, raw_id(0x0052) + b"\x00", 0, WORKED_META, b"")
                                 + call(NEW_WITH_METADATA, 1, b"\x00\x00", 0, b'{"encryption_params":[]}', b"")
                                 + call(NEW_WITH_METADATA, 2, b"\x00\x00", 1, WORKED_META, b"")
                                 + call(NEW_WITH_METADATA, 3, b"\x00\x00", 2, WORKED_META, b"x")
                                 + call(NEW_WITH_METADATA, 3, b"\x00\x00", 2, WORKED_META, b"") + inspect(3)
                                 + call(NEW_WITH_METADATA, 0, b"\x00\x00", 4, b"{", b""),
    }


# The C face's streaming harness: a mode byte, then a container or a record;
# see fuzz/fuzz_c_stream.cpp.
READ, WRITE, SIZE_PROBES, NULL_PROBES, NULL_OUTPUTS, HUGE_LENGTH = 0x00, 0x01, 0x02, 0x04, 0x08, 0x10


def record(algorithm: bytes, flags: int, metadata_json: bytes, payload: bytes) -> bytes:
    """A record in the layout of fuzz_inputs.hpp's read_record_input."""
    return algorithm + bytes([flags]) + struct.pack("<H", len(metadata_json)) + metadata_json + payload


def c_stream_seeds() -> dict:
    containers = container_seeds()
    seeds = {f"read_{name}": bytes([READ]) + raw for name, raw in containers.items()}
    seeds.update({
        "read_probed": bytes([READ | SIZE_PROBES | NULL_PROBES]) + containers["worked"],
        "read_probed_too_small": bytes([READ | SIZE_PROBES]) + containers["too_small_10"],
        "read_no_outputs": bytes([READ | NULL_OUTPUTS]) + containers["everything"],
        # A payload longer than most chunks: it arrives in many pieces, or whole.
        "read_long_payload": bytes([READ]) + container(FULL_META, bytes(range(256)) * 40),
    })
    worked = record(raw_id(0x0701), 0, WORKED_META, b"hello")
    probed = WRITE | SIZE_PROBES | NULL_PROBES
    seeds.update({
        "write_worked": bytes([WRITE]) + worked,
        "write_probed": bytes([probed]) + record(b"\x05", 0xF5, FULL_META, bytes(range(256)) * 2),
        "write_empty_payload": bytes([probed]) + record(b"\x00", 0x02, WORKED_META, b""),
        "write_empty_iv": bytes([WRITE]) + record(b"\x10", 0, b'{"encryption_params":{"iv":"","tag":""}}', b"x"),
        "write_unknown_id": bytes([WRITE]) + record(raw_id(0x0052), 0, WORKED_META, b"x"),
        "write_bad_metadata": bytes([WRITE]) + record(b"\x03", 0, b'{"encryption_params":[]}', b"x"),
        "write_no_error_pointer": bytes([WRITE | NULL_OUTPUTS]) + record(raw_id(0x0052), 0, b"{", b""),
        # A declared data length of 2^64 - 1 overflows; 2^64 - 1 - 200 leaves room for the 112 bytes around it.
        "write_length_overflow": bytes([WRITE | HUGE_LENGTH]) + worked[:-5],
        "write_length_largest": bytes([WRITE | HUGE_LENGTH]) + worked[:-5] + bytes(200),
    })
    return seeds


def write(fuzzer: str, seeds: dict) -> None:
    folder = CORPUS / fuzzer
    folder.mkdir(parents=True, exist_ok=True)
    for name, raw in seeds.items():
        (folder / name).write_bytes(raw)


def main() -> None:
    write("fuzz_container", container_seeds())
    write("fuzz_stream_reader", container_seeds())
    write("fuzz_metadata", metadata_seeds())
    write("fuzz_algorithm_name", name_seeds())
    write("fuzz_c_api", c_api_seeds())
    write("fuzz_c_stream", c_stream_seeds())


if __name__ == "__main__":
    main()
