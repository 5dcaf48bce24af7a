""""-" is standard input (verify, inspect, unpack, pack's PAYLOAD and
META.json) or standard output (pack's OUT), never a file of that name; "./-"
is one. A container read from a pipe has no size beforehand: it is read by
its own lengths, with the verdicts the golden vectors state."""
import json
import os
import pty
import subprocess
from pathlib import Path

import pytest

from container_parts import container, metadata_text

VECTORS = Path(__file__).resolve().parent.parent / "vectors"
MANIFEST = json.loads((VECTORS / "manifest.json").read_text(encoding="utf-8"))["vectors"]
WORKED = container()
PACK = ["pack", "-a", "ml-kem-768", "--iv", "01020304"]


def piped(kiv_path, *args, input=b"", **kwargs):
    """Runs kiv with `input` through a pipe (not a file) on standard input."""
    process = subprocess.Popen([str(kiv_path), *map(str, args)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, **kwargs)
    out, err = process.communicate(input, timeout=60)
    return process.returncode, out, err


@pytest.mark.parametrize("vector", MANIFEST, ids=[v["name"] for v in MANIFEST])
def test_verify_of_a_pipe_gives_each_vectors_verdict(kiv_path, vector):
    code, out, err = piped(kiv_path, "verify", "-", input=(VECTORS / vector["file"]).read_bytes())
    verdict = "OK" if vector["valid"] else vector["error"]
    assert (code, out.decode(), err) == (0 if vector["valid"] else 1, f"-: {verdict}\n", b"")


def test_inspect_and_unpack_of_a_pipe(kiv_path, tmp_path):
    code, out, _ = piped(kiv_path, "inspect", "--json", "-", input=WORKED + b"extra")
    line = json.loads(out)
    assert (code, line["file"], line["total_size"], line["data_length"]) == (1, "-", len(WORKED) + 5, 5)
    assert line["error"] == f"Binary format error: Length mismatch: expected {len(WORKED)} bytes, got {len(WORKED) + 5}"

    code, out, err = piped(kiv_path, "unpack", "-", tmp_path / "out", input=WORKED)
    assert (code, out, err, (tmp_path / "out").read_bytes()) == (0, b"", b"", b"hello")
    code, _, err = piped(kiv_path, "unpack", "-", tmp_path / "bad", input=WORKED[:-1])
    assert (code, err.decode()) == (1, f"kiv: standard input: Binary format error: Length mismatch: expected "
                                       f"{len(WORKED)} bytes, got {len(WORKED) - 1}\n")
    assert not (tmp_path / "bad").exists()


def test_pack_to_standard_output_through_pipes(kiv_path, tmp_path):
    payload = tmp_path / "payload"
    payload.write_bytes(b"hello")
    meta = metadata_text()
    for args, stdin in [([payload, "-"], b""), (["-", "-"], b"hello"),
                        (["-m", "-", payload, "-"], meta), (["--no-sync", payload, "-"], b"")]:
        pack_args = ["pack", "-a", "ml-kem-768", *args] if "-m" in args else [*PACK, *args]
        code, out, err = piped(kiv_path, *pack_args, input=stdin, cwd=tmp_path)
        assert (code, out, err) == (0, WORKED, b""), args
        code, out, _ = piped(kiv_path, "unpack", "--unverified", "-", "-", input=out)
        assert (code, out) == (0, b"hello")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["payload"]  # no file named "-"


def test_pack_refuses_a_terminal_and_two_uses_of_standard_input(kiv_path, tmp_path):
    (tmp_path / "payload").write_bytes(b"hello")
    controller, terminal = pty.openpty()
    try:
        result = subprocess.run([str(kiv_path), *PACK, tmp_path / "payload", "-"], stdout=terminal,
                                stderr=subprocess.PIPE, timeout=30)
    finally:
        os.close(terminal)
        os.close(controller)
    assert (result.returncode, result.stderr) == (2, b"kiv: -: refusing to write a container to a terminal\n")
    code, _, err = piped(kiv_path, "pack", "-a", "ml-kem-768", "-m", "-", "-", tmp_path / "out")
    assert (code, err.decode()) == (2, "kiv: pack: PAYLOAD and META.json cannot both be standard input "
                                       "(see 'kiv pack --help')\n")


@pytest.mark.parametrize("command", [["verify"], ["inspect", "--json"], ["unpack", "{dir}/out"]])
def test_dash_is_standard_input_and_dot_slash_dash_the_file(kiv_path, tmp_path, command):
    """A file named "-" holds a good container; standard input a damaged one."""
    (tmp_path / "-").write_bytes(WORKED)
    damaged = WORKED[:-1] + bytes([WORKED[-1] ^ 1])
    args = [a.replace("{dir}", str(tmp_path)) for a in command]
    from_stdin = piped(kiv_path, args[0], "-", *args[1:], input=damaged, cwd=tmp_path)
    from_file = piped(kiv_path, args[0], "./-", *args[1:], input=damaged, cwd=tmp_path)
    assert (from_stdin[0], from_file[0]) == (1, 0)


def test_pack_payload_dash_does_not_read_a_file_named_dash(kiv_path, tmp_path):
    (tmp_path / "-").write_bytes(b"the file")
    _, out, _ = piped(kiv_path, *PACK, "-", "-", input=b"hello", cwd=tmp_path)
    assert out == WORKED
    _, out, _ = piped(kiv_path, *PACK, "./-", "-", input=b"hello", cwd=tmp_path)
    assert out == container(data=b"the file")
