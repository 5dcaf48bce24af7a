#!/usr/bin/env python3
"""Writes the golden containers: one .kiv file per vector and manifest.json
describing each one, with the exact verdict a reader must reach. Every test
suite of this project (C++, C, Python) and the fuzz seeds read this one set;
other implementations of the format can too (the documentation's container
page, "The golden vectors").

    python3 tests/vectors/make_vectors.py          write the files
    python3 tests/vectors/make_vectors.py --check  fail if the files differ from what this script writes

Standard library only.
"""
import base64
import json
import pathlib
import sys

from container_parts import MAGIC, canonical, container, metadata_text, prefix

HERE = pathlib.Path(__file__).resolve().parent

WORKED_META = metadata_text()  # the 60-byte text of a 4-byte IV, empty tag
WORKED = container()           # ML-KEM-768, no flags, data "hello": 117 bytes
assert len(WORKED_META) == 60 and len(WORKED) == 117
COMPRESSION_EXAMPLE = metadata_text(compression=("zstd", 3, 1024), custom={"note": b"hi"})
assert len(COMPRESSION_EXAMPLE) == 170
FULL_META = metadata_text(
    tag=b"0123456789abcdef", params={"aad": b"header", "B": b"\x00"},
    kem=(b"K" * 33, b"C" * 17, {"level": b"\x03"}), sig=(b"P" * 20, b"S" * 40, {"hash": b"sha256"}),
    compression=("zstd", 3, 1024, {"window": b"\x16"}),
    custom={"note": b"hi", "": b"", "\u00e9t\u00e9": b"\xff\xfe"})
ENC = b'"encryption_params":{"iv":"AQIDBA==","params":{},"tag":""}'
M = len(WORKED_META)


def with_metadata(text: bytes, **header) -> bytes:
    return container(text, b"hello", **header)


def flip(raw: bytes, offset: int) -> bytes:
    return raw[:offset] + bytes([raw[offset] ^ 0x01]) + raw[offset + 1:]


def set_metadata_length(raw: bytes, m: int) -> bytes:
    return raw[:8] + m.to_bytes(4, "little") + raw[12:]


# Containers a reader must accept: (name, description, bytes).
VALID = [
    ("worked", "ML-KEM-768, no flags, a 4-byte IV, empty tag, 5 data bytes: 117 bytes in all", WORKED),
    ("empty_data", "no data at all (D = 0), algorithm Classical", container(data=b"", algorithm=0x0050)),
    ("flags_f5", "flag byte 0xF5: compression and additional-auth, and four unnamed bits carried unchanged",
     container(flags=0xF5)),
    ("kem", "key-encapsulation parameters", with_metadata(metadata_text(kem=(b"pk" * 20, b"ct" * 30)))),
    ("signature", "signature parameters, algorithm ML-DSA-65",
     with_metadata(metadata_text(sig=(b"vk" * 16, b"sg" * 40)), algorithm=0x0801)),
    ("compression", "compression parameters and one custom entry: the 170-byte metadata text",
     container(COMPRESSION_EXAMPLE, b"x" * 16, flags=0x01)),
    ("compression_limits", "level 255 and original size 2^64 - 1",
     with_metadata(metadata_text(compression=("lz4", 255, 2 ** 64 - 1)))),
    ("params_maps", "a non-empty params map in every parameter set",
     with_metadata(metadata_text(params={"aad": b"header"}, kem=(b"k", b"c", {"level": b"\x03"}),
                                 sig=(b"v", b"s", {"hash": b"sha256"}),
                                 compression=("zstd", 1, 2, {"window": b"\x16"})))),
    ("custom_entries", "custom entries, one with an empty key and one with a non-ASCII key",
     with_metadata(metadata_text(custom={"note": b"hi", "": b"", "\u00e9t\u00e9": b"\xff\xfe"}))),
    ("everything", "every part at once, SLH-DSA-SHA2-256f, all four named flags, 256 data bytes",
     container(FULL_META, bytes(range(256)), algorithm=0x0905, flags=0x0F)),
    ("foreign_layout", "metadata as another producer writes it: whitespace, other member order, unknown and "
     "mistyped optional members; written again it becomes the canonical text",
     with_metadata(b' {"custom" : {}, "encryption_params":{"tag":"","iv":"AQIDBA==","params":{},"x":[1,2]},'
                   b'"kem_params":null,"compression_params":{"level":3.0,"original_size":18446744073709551615}}\n')),
    ("escapes", "string escapes in member names, a surrogate pair, and raw UTF-8",
     with_metadata(b'{"encryption_params":{"iv":"AQIDBA==","tag":""},"custom":{"\\u00e9\\n\\"\\\\\\/\\t":"",'
                   b'"\\ud83d\\ude00":"AA==","\xc3\xa9\x7f":"AAE="}}')),
    ("duplicate_member", "encryption_params given twice: the later one is used",
     with_metadata(b'{"encryption_params":{"iv":"","tag":""},"encryption_params":{"iv":"AQIDBA==","tag":""}}')),
]

# Containers a reader must refuse: (name, description, bytes, the exact error text).
INVALID = [
    ("empty", "no bytes at all", b"", "Binary format error: Buffer too small: 0 bytes, minimum 52"),
    ("too_small_10", "ten zero bytes", bytes(10), "Binary format error: Buffer too small: 10 bytes, minimum 52"),
    ("too_small_51", "the worked container cut to 51 bytes", WORKED[:51],
     "Binary format error: Buffer too small: 51 bytes, minimum 52"),
    ("zeros_52", "52 zero bytes", bytes(52), "Invalid magic bytes"),
    ("magic_last_byte", "magic ending in 0x02", container(magic=MAGIC[:3] + b"\x02"), "Invalid magic bytes"),
    ("version_0", "version byte 0", container(version=0), "Unsupported version: 0x0"),
    ("version_2", "version byte 2", container(version=2), "Unsupported version: 0x2"),
    ("version_ff", "version byte 0xFF", container(version=0xFF), "Unsupported version: 0xff"),
    ("algorithm_0001", "algorithm id 0x0001", container(algorithm=0x0001),
     "Unknown algorithm: Invalid algorithm ID: 0x1"),
    ("algorithm_before_lengths", "algorithm id 0xFFFF and metadata length 0xFFFFFFFF: the id is checked first",
     container(algorithm=0xFFFF, metadata_length=0xFFFFFFFF), "Unknown algorithm: Invalid algorithm ID: 0xffff"),
    ("metadata_length_one_past", "metadata length such that M + 44 = L + 1",
     set_metadata_length(WORKED, 117 - 44 + 1), "Binary format error: Metadata length exceeds buffer"),
    ("metadata_length_max", "metadata length 0xFFFFFFFF in 60 bytes",
     container(metadata_length=0xFFFFFFFF)[:60], "Binary format error: Metadata length exceeds buffer"),
    ("truncated_at_checksum_room", "ends with room for a checksum after the metadata, none for the data length",
     prefix(WORKED_META, b"")[:12 + M] + bytes(32), "Binary format error: Truncated before data length"),
    ("truncated_one_short", "one byte short of the data length field",
     WORKED[:M + 51], "Binary format error: Truncated before data length"),
    ("metadata_fault_first", "broken metadata, no room for the data length and a wrong checksum: the metadata "
     "fault is reported", container(b'{"encryption_params":null}', checksum=bytes(32))[:26 + 44],
     "Metadata validation error: Missing encryption_params"),
    ("metadata_fault_before_checksum", "invalid base64 and a wrong checksum",
     with_metadata(b'{"encryption_params":{"iv":"AQIDBA","params":{},"tag":""}}', checksum=bytes(32)),
     "Metadata validation error: Field 'iv' base64: Invalid padding"),
    ("invalid_json_position", "a JSON fault on the third line",
     with_metadata(b'{\n  "encryption_params": {"iv": "AQIDBA==", "tag": ""},\n  "custom": {"k": }\n}'),
     "Metadata validation error: Invalid metadata JSON: expected value at line 3 column 19"),
    ("nesting_128", "an ignored member nested 128 levels deep in all",
     with_metadata(b'{"x":' + b"[" * 127 + b"]" * 127 + b"," + ENC + b"}"),
     "Metadata validation error: Invalid metadata JSON: recursion limit exceeded at line 1 column 132"),
    ("metadata_not_object", "metadata text []", with_metadata(b"[]"),
     "Metadata validation error: Metadata must be a JSON object"),
    ("no_encryption_params", "no encryption_params member", with_metadata(b'{"other":1}'),
     "Metadata validation error: Missing encryption_params"),
    ("iv_not_string", "iv given as a number", with_metadata(b'{"encryption_params":{"iv":5,"tag":""}}'),
     "Metadata validation error: Missing metadata field 'iv'"),
    ("kem_empty_object", "kem_params given as an empty object", with_metadata(b"{" + ENC + b',"kem_params":{}}'),
     "Metadata validation error: Missing metadata field 'public_key'"),
    ("iv_invalid_symbol", "a space inside the IV text",
     with_metadata(b'{"encryption_params":{"iv":"AQ ID","tag":""}}'),
     "Metadata validation error: Field 'iv' base64: Invalid symbol 32, offset 2."),
    ("tag_last_symbol", "non-zero unused bits in the tag's last symbol",
     with_metadata(b'{"encryption_params":{"iv":"AQIDBA==","tag":"Zh=="}}'),
     "Metadata validation error: Field 'tag' base64: Invalid last symbol 104, offset 1."),
    ("param_not_string", "params members taken in name order: z is a number, a has bad base64",
     with_metadata(b'{"encryption_params":{"iv":"AQIDBA==","tag":"","params":{"z":1,"a":"A"}}}'),
     "Metadata validation error: Param 'a' base64: Invalid input length: 1"),
    ("custom_not_string", "a custom entry that is no string", with_metadata(b"{" + ENC + b',"custom":{"k":[]}}'),
     "Metadata validation error: Param 'k' is not a string"),
    ("length_mismatch_long", "one byte appended", WORKED + b"\x00",
     "Binary format error: Length mismatch: expected 117 bytes, got 118"),
    ("length_mismatch_short", "last byte removed", WORKED[:-1],
     "Binary format error: Length mismatch: expected 117 bytes, got 116"),
    ("data_length_overflow", "data length field all 0xFF", container(data_length=2 ** 64 - 1),
     "Binary format error: Data length overflow"),
    ("data_end_at_limit", "the data ends at 2^64 - 1, the checksum would lie beyond",
     container(data_length=2 ** 64 - 1 - M - 20),
     "Binary format error: Length mismatch: expected 18446744073709551647 bytes, got 117"),
    ("checksum_data_byte", "one data byte flipped", flip(WORKED, 117 - 32 - 5), "Checksum validation failed"),
    ("checksum_last_byte", "the checksum's last byte flipped", flip(WORKED, 116), "Checksum validation failed"),
    ("checksum_metadata_edit", "an accepted change to the metadata after the checksum was computed",
     container(COMPRESSION_EXAMPLE).replace(b'"zstd"', b'"zstc"'), "Checksum validation failed"),
    ("empty_iv", "an empty IV, found only after the checksum passed", with_metadata(metadata_text(iv=b"")),
     "Metadata validation error: Encryption IV cannot be empty"),
]


def metadata_of(raw: bytes) -> bytes:
    m = int.from_bytes(raw[8:12], "little")
    return raw[12:12 + m]


def canonical_metadata(raw: bytes) -> bytes:
    """The text this library writes for a valid container's metadata."""
    doc = json.loads(metadata_of(raw), object_pairs_hook=dict)
    sets = {"encryption_params": ("iv", "tag"), "kem_params": ("public_key", "ciphertext"),
            "signature_params": ("public_key", "signature")}
    out = {}
    for member, (first, second) in sets.items():
        value = doc.get(member)
        if isinstance(value, dict):
            params = value.get("params")
            out[member] = {first: value[first], second: value[second],
                           "params": params if isinstance(params, dict) else {}}
    comp = doc.get("compression_params")
    if isinstance(comp, dict):
        def number(value, limit):
            return value if type(value) is int and 0 <= value <= limit else 0
        params = comp.get("params")
        out["compression_params"] = {
            "algorithm": comp["algorithm"] if isinstance(comp.get("algorithm"), str) else "",
            "level": number(comp.get("level"), 255), "original_size": number(comp.get("original_size"), 2 ** 64 - 1),
            "params": params if isinstance(params, dict) else {}}
    if isinstance(doc.get("custom"), dict) and doc["custom"]:
        out["custom"] = doc["custom"]
    return canonical(out)


def lp(x: bytes) -> bytes:
    return len(x).to_bytes(8, "little") + x


def auth_structures(raw: bytes) -> dict:
    """enc_structure and sig_structure (empty external_aad) of a valid container
    whose metadata text is canonical, as hex: the head with the tag and the
    signature emptied (the signature only) in the text."""
    doc = json.loads(metadata_of(raw))
    data_length = raw[12 + len(metadata_of(raw)):20 + len(metadata_of(raw))]
    data = raw[20 + len(metadata_of(raw)):-32]

    def protected(emptied) -> bytes:
        text = canonical({member: {**value, **{k: "" for k in emptied.get(member, ())}} if isinstance(value, dict)
                          else value for member, value in doc.items()})
        return raw[:8] + len(text).to_bytes(4, "little") + text

    enc = lp(b"KIV-v1 Encrypt") + lp(protected({"encryption_params": ["tag"], "signature_params": ["signature"]})) + lp(b"")
    sig = lp(b"KIV-v1 Signature") + lp(protected({"signature_params": ["signature"]})) + lp(b"") + data_length + data
    return {"enc_structure": enc.hex(), "sig_structure": sig.hex()}


# The worked example's enc_structure, as the container page works it by hand: 110 bytes.
WORKED_ENC_STRUCTURE = (bytes.fromhex("0e00000000000000") + b"KIV-v1 Encrypt" + bytes.fromhex("4800000000000000")
                        + bytes.fromhex("4b495601" "01" "0107" "00" "3c000000") + b"{" + ENC + b"}"
                        + bytes.fromhex("0000000000000000"))
assert len(WORKED_ENC_STRUCTURE) == 110 and auth_structures(WORKED)["enc_structure"] == WORKED_ENC_STRUCTURE.hex()


def entries():
    """(file name, bytes, manifest entry) for every vector, valid ones first."""
    for name, description, raw in VALID:
        text = canonical_metadata(raw)
        data_length = int.from_bytes(raw[12 + len(metadata_of(raw)):20 + len(metadata_of(raw))], "little")
        data = raw[20 + len(metadata_of(raw)):20 + len(metadata_of(raw)) + data_length]
        rewritten = container(text, data, algorithm=int.from_bytes(raw[5:7], "little"), flags=raw[7])
        entry = {"name": name, "description": description, "file": name + ".kiv", "valid": True, "error": None,
                 "algorithm_id": int.from_bytes(raw[5:7], "little"), "flags": raw[7],
                 "metadata": text.decode("utf-8"), "data": base64.b64encode(data).decode("ascii"),
                 "rewritten_file": name + ".kiv" if rewritten == raw else name + ".rewritten.kiv",
                 "canonical": rewritten == raw, "enc_structure": None, "sig_structure": None}
        if rewritten == raw:
            entry.update(auth_structures(raw))
        yield entry["file"], raw, entry
        if rewritten != raw:
            yield entry["rewritten_file"], rewritten, None
    for name, description, raw, error in INVALID:
        yield name + ".kiv", raw, {"name": name, "description": description, "file": name + ".kiv",
                                   "valid": False, "error": error}


def c_string(text: str) -> str:
    """A C string literal: quotes, backslashes and question marks escaped, other
    bytes outside printable ASCII as three-digit octal escapes."""
    def escape(c: str) -> str:
        if c in '"\\?':
            return "\\" + c
        if c.isascii() and c.isprintable():
            return c
        return "".join(f"\\{b:03o}" for b in c.encode("utf-8"))
    return '"' + "".join(escape(c) for c in text) + '"'


def outputs() -> dict:
    """Every file this script writes, by path relative to this folder."""
    files, manifest = {}, []
    for file_name, raw, entry in entries():
        files[file_name] = raw
        if entry is not None:
            manifest.append(entry)
    files["manifest.json"] = (json.dumps({
        "about": "Golden containers of the KIV binary format. Each vector names its file; a reader must accept "
                 "exactly the vectors marked valid, reading algorithm_id, flags, the metadata (as the canonical "
                 "text given here), and the data (base64); written again, a valid vector gives the bytes of "
                 "rewritten_file. A valid vector is canonical when its metadata text is the canonical text; only then does "
                 "it have enc_structure and sig_structure (hex, with an empty external_aad). A reader must refuse "
                 "every other vector with exactly the text in error.",
        "vectors": manifest}, indent=1, ensure_ascii=False) + "\n").encode("utf-8")
    # The same table for C programs, which have no JSON reader.
    lines = ["/* Generated by tests/vectors/make_vectors.py from manifest.json: do not edit. */",
             "#ifndef KIV_TEST_VECTORS_H", "#define KIV_TEST_VECTORS_H", "", "#include <stdint.h>", "",
             "struct kiv_test_vector {", "    const char* file;", "    int valid;",
             "    const char* error;          /* NULL for a valid vector */",
             "    uint16_t algorithm_id;", "    uint8_t flags;", "    const char* metadata;       /* canonical text */",
             "    const char* rewritten_file;", "    int canonical;",
             "    const char* enc_structure;  /* hex; NULL unless canonical */",
             "    const char* sig_structure;  /* hex; NULL unless canonical */", "};", "", "static const struct kiv_test_vector KIV_TEST_VECTORS[] = {"]
    for e in manifest:
        if e["valid"]:
            lines.append(f"    {{{c_string(e['file'])}, 1, 0, 0x{e['algorithm_id']:04x}, 0x{e['flags']:02x}, "
                         f"{c_string(e['metadata'])}, {c_string(e['rewritten_file'])}, {int(e['canonical'])}, "
                         f"{c_string(e['enc_structure']) if e['canonical'] else 0}, "
                         f"{c_string(e['sig_structure']) if e['canonical'] else 0}}},")
        else:
            lines.append(f"    {{{c_string(e['file'])}, 0, {c_string(e['error'])}, 0, 0, 0, 0, 0, 0, 0}},")
    lines += ["};", "", "#endif", ""]
    files["vectors.h"] = "\n".join(lines).encode("utf-8")
    return files


def main(argv) -> int:
    files = outputs()
    if "--check" in argv[1:]:
        stale = [name for name, raw in files.items() if not (HERE / name).is_file() or (HERE / name).read_bytes() != raw]
        known = set(files) | {"make_vectors.py", "container_parts.py", "__pycache__"}
        # Tables written by hand, not by this script.
        known |= {"shown_text_cases.json"}
        extra = [p.name for p in HERE.iterdir() if p.name not in known]
        if stale or extra:
            print("test vectors out of date; run python3 tests/vectors/make_vectors.py", stale, extra)
            return 1
        print(f"{len(files)} vector files up to date")
        return 0
    for name, raw in files.items():
        (HERE / name).write_bytes(raw)
    print(f"wrote {len(files)} files to {HERE}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
