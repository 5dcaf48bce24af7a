"""Every kind of damaged container through verify, inspect and unpack: the
whole error text, exit status 1, fields known only as far as the reader got,
and no output left behind by unpack (an existing one untouched)."""
import json
import struct

import pytest

from conftest import VECTORS
from container_parts import container
from make_vectors import canonical_metadata

DATA = b"hello"
WORKED = container()


def stage_reached(error: str) -> str:
    """How far the reader got before it refused a container: "nothing",
    "version" (read, and refused), "algorithm_id" (read, and not in the
    registry), "header", "metadata" or "framing" (everything but the verdict)."""
    if error.startswith(("Binary format error: Buffer too small", "Invalid magic bytes")):
        return "nothing"
    if error.startswith("Unsupported version"):
        return "version"
    if error.startswith("Unknown algorithm"):
        return "algorithm_id"
    if error in ("Checksum validation failed", "Metadata validation error: Encryption IV cannot be empty"):
        return "framing"
    if error.startswith("Binary format error: Metadata length exceeds") or error.startswith("Metadata validation"):
        return "header"
    return "metadata"  # the data length and the total length


# Every damaged golden container: (name, bytes, whole error text, how far the reader got).
DAMAGED = [(v["name"], (VECTORS / v["file"]).read_bytes(), v["error"], stage_reached(v["error"]))
           for v in json.loads((VECTORS / "manifest.json").read_text(encoding="utf-8"))["vectors"] if not v["valid"]]
IDS = [case[0] for case in DAMAGED]


@pytest.fixture(params=DAMAGED, ids=IDS)
def damaged(request, tmp_path):
    name, data, message, reached = request.param
    path = tmp_path / "damaged.kiv"
    path.write_bytes(data)
    return path, data, message, reached


def test_verify_prints_the_whole_error_text(kiv, damaged):
    path, _, message, _ = damaged
    result = kiv("verify", path)
    assert (result.returncode, result.stderr) == (1, b"")
    assert result.stdout.decode() == f"{path}: {message}\n"


def test_inspect_json_knows_the_fields_the_reader_got_past(kiv, damaged):
    path, data, message, reached = damaged
    result = kiv("inspect", "--json", path)
    assert result.returncode == 1
    got = json.loads(result.stdout)
    header = reached not in ("nothing", "version", "algorithm_id")
    metadata = reached in ("metadata", "framing")
    (m,) = struct.unpack_from("<I", data, 8) if header else (0,)
    assert got == {
        "file": str(path), "valid": False, "error": message,
        # Each field the reader read, though a check refused it.
        "version": data[4] if reached != "nothing" else None,
        "algorithm_id": struct.unpack_from("<H", data, 5)[0] if reached not in ("nothing", "version") else None,
        "algorithm": "ML-KEM-768" if header else None,  # the only algorithm of the damaged containers
        "flags": data[7] if header else None,
        "metadata": json.loads(data[12:12 + m]) if metadata else None,
        "canonical": canonical_metadata(data) == data[12:12 + m] if metadata else None,
        "data_length": struct.unpack_from("<Q", data, 12 + m)[0] if reached == "framing" else None,
        "total_size": len(data),
    }


@pytest.mark.parametrize("vector, rows", [
    ("zeros_52", []),
    ("version_ff", ["  version       255"]),
    ("algorithm_before_lengths", ["  version       1", "  algorithm     unknown (id 0xffff)"]),
])
def test_inspect_shows_the_header_fields_the_reader_read(kiv, vector, rows):
    path = VECTORS / f"{vector}.kiv"
    text = kiv("inspect", path).stdout.decode()
    assert text.splitlines()[1:-3] == rows  # between the file name and the size, checksum and verdict


def test_inspect_says_how_far_the_checksum_got(kiv, damaged):
    path, _, message, reached = damaged
    text = kiv("inspect", path).stdout.decode()
    assert text.endswith(f"  verdict       {message}\n")
    if reached != "framing":
        checksum = "not reached"
    else:
        checksum = "does not match" if message == "Checksum validation failed" else "verified"
    assert f"  checksum      {checksum}\n" in text


def test_unpack_leaves_nothing_and_an_existing_out_untouched(kiv, damaged):
    path, _, message, _ = damaged
    fresh = path.parent / "fresh.bin"
    result = kiv("unpack", path, fresh)
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr.decode() == f"kiv: {path}: {message}\n"
    assert not fresh.exists()

    existing = path.parent / "existing.bin"
    existing.write_bytes(b"keep me")
    before = existing.stat()
    assert kiv("unpack", path, existing).returncode == 1
    assert existing.read_bytes() == b"keep me"
    assert (existing.stat().st_ino, existing.stat().st_mtime_ns) == (before.st_ino, before.st_mtime_ns)
    assert sorted(p.name for p in path.parent.iterdir()) == ["damaged.kiv", "existing.bin"]


def test_unpack_unverified_to_standard_output_still_exits_1(kiv, tmp_path):
    path = tmp_path / "flipped.kiv"
    path.write_bytes(WORKED[:-1] + bytes([WORKED[-1] ^ 1]))
    result = kiv("unpack", "--unverified", path, "-")
    assert (result.returncode, result.stdout) == (1, DATA)
    assert result.stderr.decode() == f"kiv: {path}: Checksum validation failed\n"


def test_pack_refuses_what_cannot_be_written(kiv, tmp_path):
    payload, out = tmp_path / "payload.bin", tmp_path / "out.kiv"
    payload.write_bytes(DATA)
    meta = tmp_path / "meta.json"
    meta.write_text('{"encryption_params":{"iv":"","params":{},"tag":""}}')
    empty_iv = kiv("pack", "-a", "ml-kem-768", "-m", meta, payload, out)
    assert (empty_iv.returncode, empty_iv.stdout) == (1, b"")
    assert empty_iv.stderr.decode() == f"kiv: {out}: Metadata validation error: Encryption IV cannot be empty\n"


    meta.write_text('{"encryption_params":{"iv":"AQIDBA==","params":{"k":1},"tag":""}}')
    bad_meta = kiv("pack", "-a", "ml-kem-768", "-m", meta, payload, out)
    assert bad_meta.returncode == 1
    assert bad_meta.stderr.decode() == f"kiv: {meta}: Metadata validation error: Param 'k' is not a string\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["meta.json", "payload.bin"]


def test_exit_status_is_the_worst_of_all_files(kiv, tmp_path):
    good, bad = tmp_path / "good.kiv", tmp_path / "bad.kiv"
    good.write_bytes(WORKED)
    bad.write_bytes(WORKED[:-1])
    assert kiv("verify", good, bad).returncode == 1
    assert kiv("verify", bad, tmp_path / "missing", good).returncode == 2
    assert kiv("inspect", good, bad).returncode == 1
