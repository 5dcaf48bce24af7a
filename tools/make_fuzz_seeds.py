#!/usr/bin/env python3
"""Writes the seed corpora of the fuzzers into fuzz/corpus/<fuzzer>/.

Seeds are small, one per interesting shape: good containers, one container
for each way the reader can refuse one, metadata texts around every reader
rule, algorithm names in their accepted spellings, and call sequences for the
C face. Standard library only; run it again after changing it and commit the
output. Files already in the corpus directories (regression seeds saved from
fuzzer findings) are left alone.
"""
import base64
import hashlib
import json
import pathlib
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent / "fuzz" / "corpus"
MAGIC = b"KIV\x01"


def b64(raw: bytes) -> str:
    return base64.b64encode(raw).decode("ascii")


def byte_map(entries: dict) -> dict:
    return {key: b64(value) for key, value in entries.items()}


def metadata(iv=b"\x01\x02\x03\x04", tag=b"", enc=None, kem=None, sig=None, comp=None, custom=None) -> dict:
    """The metadata object as the library writes it; kem/sig are (a, b, params)."""
    doc = {"encryption_params": {"iv": b64(iv), "tag": b64(tag), "params": byte_map(enc or {})}}
    if kem is not None:
        doc["kem_params"] = {"public_key": b64(kem[0]), "ciphertext": b64(kem[1]), "params": byte_map(kem[2])}
    if sig is not None:
        doc["signature_params"] = {"public_key": b64(sig[0]), "signature": b64(sig[1]), "params": byte_map(sig[2])}
    if comp is not None:
        algorithm, level, original_size, params = comp
        doc["compression_params"] = {"algorithm": algorithm, "level": level,
                                     "original_size": original_size, "params": byte_map(params)}
    if custom:
        doc["custom"] = byte_map(custom)
    return doc


def canonical(doc) -> bytes:
    """Compact JSON, members sorted at every level, non-ASCII kept as UTF-8."""
    return json.dumps(doc, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def container(meta: bytes, data: bytes, algorithm=0x0701, flags=0, version=1, magic=MAGIC,
              meta_len=None, data_len=None, seal=True) -> bytes:
    prefix = (magic + bytes([version]) + struct.pack("<HB", algorithm, flags)
              + struct.pack("<I", len(meta) if meta_len is None else meta_len) + meta
              + struct.pack("<Q", len(data) if data_len is None else data_len) + data)
    return prefix + (hashlib.sha256(prefix).digest() if seal else bytes(32))


WORKED_META = canonical(metadata())
WORKED = container(WORKED_META, b"hello")
assert len(WORKED_META) == 60 and len(WORKED) == 117

FULL_META = canonical(metadata(
    tag=b"0123456789abcdef", enc={"aad": b"header", "B": b"\x00"},
    kem=(b"K" * 33, b"C" * 17, {"level": b"\x03"}),
    sig=(b"P" * 20, b"S" * 40, {"hash": b"sha256"}),
    comp=("zstd", 3, 1024, {"window": b"\x16"}),
    custom={"note": b"hi", "": b"", "\u00e9t\u00e9": b"\xff\xfe"}))
COMPRESSION_EXAMPLE = canonical(metadata(comp=("zstd", 3, 1024, {}), custom={"note": b"hi"}))
assert len(COMPRESSION_EXAMPLE) == 170


def flip(raw: bytes, offset: int) -> bytes:
    return raw[:offset] + bytes([raw[offset] ^ 0x01]) + raw[offset + 1:]


def container_seeds() -> dict:
    meta_end = 12 + len(WORKED_META)
    seeds = {
        "worked": WORKED,
        "full_metadata": container(FULL_META, bytes(range(256)), algorithm=0x0905, flags=0x0F),
        "compression_example": container(COMPRESSION_EXAMPLE, b"x" * 16, flags=0x01),
        "flags_f5": container(WORKED_META, b"hello", flags=0xF5),
        "empty_data": container(WORKED_META, b"", algorithm=0x0050),
        "foreign_layout": container(
            b' {"custom" : {}, "encryption_params":{"tag":"","iv":"AQIDBA==","params":{},"x":[1,2]},'
            b'"kem_params":null,"compression_params":{"level":3.0,"original_size":18446744073709551615}}\n',
            b"hello"),
        # One container per refusal of the reader, in the reader's order.
        "too_small_51": WORKED[:51],
        "zeros_52": bytes(52),
        "version_2": container(WORKED_META, b"hello", version=2),
        "version_ff": container(WORKED_META, b"hello", version=0xFF),
        "algorithm_ffff_bad_length": container(WORKED_META, b"hello", algorithm=0xFFFF, meta_len=0xFFFFFFFF),
        "algorithm_0001": container(WORKED_META, b"hello", algorithm=0x0001),
        "metadata_exceeds_buffer": container(WORKED_META, b"hello", meta_len=117 - 44 + 1),
        "invalid_json_bad_checksum": container(WORKED_META[:-1] + b",", b"hello", seal=False),
        "truncated_before_data_length": WORKED[:meta_end + 32],
        "data_length_overflow": container(WORKED_META, b"hello", data_len=0xFFFFFFFFFFFFFFFF),
        "length_mismatch_long": WORKED + b"\x00",
        "length_mismatch_short": WORKED[:-1],
        "checksum_data_flipped": flip(WORKED, meta_end + 8),
        "checksum_metadata_changed": container(COMPRESSION_EXAMPLE, b"hello").replace(b"zstd", b"zstx"),
        "empty_iv": container(canonical(metadata(iv=b"")), b"hello"),
        "metadata_not_object": container(b"[]", b"hello"),
        "metadata_no_encryption_params": container(b'{"encryption_params":1}', b"hello"),
        "metadata_missing_tag": container(b'{"encryption_params":{"iv":"AQIDBA=="}}', b"hello"),
        "metadata_bad_base64": container(b'{"encryption_params":{"iv":"AQIDBA","tag":""}}', b"hello"),
        "metadata_param_not_string": container(
            b'{"encryption_params":{"iv":"AQIDBA==","tag":"","params":{"a":1}}}', b"hello"),
        "metadata_param_bad_base64": container(
            b'{"encryption_params":{"iv":"AQIDBA==","tag":""},"custom":{"k":"A==="}}', b"hello"),
    }
    return seeds


def metadata_seeds() -> dict:
    nested = lambda depth: b'{"x":' + b"[" * (depth - 1) + b"]" * (depth - 1) + b',"encryption_params":' \
        + canonical(metadata()["encryption_params"]) + b"}"
    enc = b'{"iv":"AQIDBA==","tag":""}'
    seeds = {
        "minimal": WORKED_META,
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


def write(fuzzer: str, seeds: dict) -> None:
    folder = ROOT / fuzzer
    folder.mkdir(parents=True, exist_ok=True)
    for name, raw in seeds.items():
        (folder / name).write_bytes(raw)


def main() -> None:
    write("fuzz_container", container_seeds())
    write("fuzz_metadata", metadata_seeds())
    write("fuzz_algorithm_name", name_seeds())
    write("fuzz_c_api", c_api_seeds())


if __name__ == "__main__":
    main()
