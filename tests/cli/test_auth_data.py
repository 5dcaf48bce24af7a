"""kiv auth-data: the structures of every golden container as the manifest
gives them, raw and in hex, with an external_aad; the refusals (a damaged or
non-canonical container, raw bytes to a terminal); a payload of many chunks."""
import json
import os
import pty
import subprocess

import pytest

from conftest import VECTORS
from container_parts import container, metadata_text
from make_vectors import auth_structures

MANIFEST = json.loads((VECTORS / "manifest.json").read_text(encoding="utf-8"))["vectors"]


@pytest.mark.parametrize("vector", MANIFEST, ids=[v["name"] for v in MANIFEST])
def test_every_golden_container(kiv, vector):
    path = VECTORS / vector["file"]
    for option, key in (([], "enc_structure"), (["--signature"], "sig_structure")):
        raw, hexed = kiv("auth-data", *option, path), kiv("auth-data", "--hex", *option, path)
        if vector["valid"] and vector["canonical"]:
            assert (raw.returncode, raw.stderr, raw.stdout.hex()) == (0, b"", vector[key])
            assert (hexed.returncode, hexed.stdout) == (0, vector[key].encode() + b"\n")
            continue
        error = vector["error"] or "Metadata validation error: Metadata is not in canonical form"
        for result in (raw, hexed):
            assert (result.returncode, result.stdout) == (1, b"")
            assert result.stderr == f"kiv: {path}: {error}\n".encode()


def test_external_aad_from_a_file_and_a_payload_of_many_chunks(kiv, tmp_path):
    blob = container(metadata_text(tag=b"T" * 16, sig=(b"pk", b"sig")), bytes(range(256)) * 12289, flags=0x04)
    path, aad = tmp_path / "big.kiv", tmp_path / "aad"
    path.write_bytes(blob)
    aad.write_bytes(b"bucket/object\x00name")
    expected = auth_structures(blob, aad.read_bytes())
    assert kiv("auth-data", "--external-aad", aad, path).stdout.hex() == expected["enc_structure"]
    result = kiv("auth-data", "--signature", f"--external-aad={aad}", path)
    assert (result.returncode, result.stdout.hex()) == (0, expected["sig_structure"])
    missing = kiv("auth-data", "--external-aad", tmp_path / "nope", path)
    assert (missing.returncode, missing.stdout) == (2, b"")
    assert missing.stderr == f"kiv: {tmp_path}/nope: No such file or directory\n".encode()


def test_the_metadata_limit_is_every_reading_commands(kiv):
    path = VECTORS / "worked.kiv"
    result = kiv("auth-data", "--max-metadata", "59", path)
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr == f"kiv: {path}: Binary format error: Metadata length 60 exceeds the limit of 59 bytes\n".encode()
    assert kiv("auth-data", "--max-metadata", "60", path).returncode == 0


def test_standard_input_once_only(kiv):
    blob = (VECTORS / "worked.kiv").read_bytes()
    manifest = next(v for v in MANIFEST if v["name"] == "worked")
    assert kiv("auth-data", "-", input=blob).stdout.hex() == manifest["enc_structure"]
    refused = kiv("auth-data", "--signature", "-", input=blob)
    assert (refused.returncode, refused.stdout) == (2, b"")
    assert refused.stderr == b"kiv: standard input: --signature reads the container twice: give a regular file\n"


def test_raw_bytes_never_go_to_a_terminal(kiv_path):
    leader, follower = pty.openpty()
    try:
        def run(*args):
            return subprocess.run([str(kiv_path), "auth-data", *args, str(VECTORS / "worked.kiv")], stdout=follower,
                                  stderr=subprocess.PIPE)
        refused = run()
        assert refused.returncode == 2
        assert refused.stderr == b"kiv: standard output: refusing to write raw bytes to a terminal (add --hex to see them)\n"
        assert run("--hex").returncode == 0
        assert os.read(leader, 1000).startswith(b"0e00000000000000")
    finally:
        os.close(leader)
        os.close(follower)


@pytest.mark.parametrize("args, message", [
    ([], b"kiv: auth-data: expected one CONTAINER (see 'kiv auth-data --help')\n"),
    (["a.kiv", "b.kiv"], b"kiv: auth-data: expected one CONTAINER (see 'kiv auth-data --help')\n"),
    (["--external-aad"], b"kiv: auth-data: option '--external-aad' needs an argument (see 'kiv auth-data --help')\n"),
])
def test_usage_errors(kiv, args, message):
    result = kiv("auth-data", *args)
    assert (result.returncode, result.stdout, result.stderr) == (2, b"", message)


def test_inspect_says_whether_the_text_is_canonical(kiv):
    lines = kiv("inspect", "--json", VECTORS / "worked.kiv", VECTORS / "foreign_layout.kiv",
                VECTORS / "zeros_52.kiv").stdout.splitlines()
    assert [json.loads(line)["canonical"] for line in lines] == [True, False, None]
    text = kiv("inspect", VECTORS / "foreign_layout.kiv").stdout.decode()
    assert "  canonical     no: the text is not as this library writes it\n" in text
