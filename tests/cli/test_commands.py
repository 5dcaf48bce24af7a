"""The four commands on good containers: exact outputs, round trips, the ways
of giving metadata, flags and algorithm names, and exit statuses."""
import json

import pytest

from conftest import VERSION

from container_parts import b64, container, metadata_text

DATA = b"hello"
MINIMAL_METADATA = metadata_text()
WORKED = container()  # the golden worked container: ML-KEM-768, 4-byte IV, data "hello"

INSPECT_WORKED = """\
{path}
  version       1
  algorithm     ML-KEM-768 (ml-kem-768, id 0x0701)
  flags         0x00 (none)
  metadata      60 bytes of JSON
    encryption_params.iv   AQIDBA== (4 bytes)
    encryption_params.tag  (0 bytes)
  canonical     yes
  payload       5 bytes
  file size     117 bytes
  checksum      verified
  verdict       OK
"""


@pytest.fixture
def payload(tmp_path):
    path = tmp_path / "payload.bin"
    path.write_bytes(DATA)
    return path


def test_pack_writes_the_worked_container_byte_for_byte(kiv, payload, tmp_path):
    out = tmp_path / "worked.kiv"
    result = kiv("pack", "--algorithm", "ml-kem-768", "--iv", "01020304", payload, out)
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    assert out.read_bytes() == WORKED


@pytest.mark.parametrize("name", ["ML-KEM-768", "mlkem768", "Ml_Kem 768"])
def test_pack_takes_any_name_the_registry_accepts(kiv, payload, tmp_path, name):
    out = tmp_path / "out.kiv"
    assert kiv("pack", "-a", name, "--iv", "01020304", payload, out).returncode == 0
    assert out.read_bytes() == WORKED


def test_pack_writes_metadata_from_a_file_canonically(kiv, payload, tmp_path):
    meta = tmp_path / "meta.json"
    meta.write_text('{ "encryption_params": {"tag": "", "params": {},\n  "iv": "AQ\\u0049DBA=="} }\n')
    out = tmp_path / "out.kiv"
    assert kiv("pack", "--algorithm", "ml-kem-768", "--metadata", meta, payload, out).returncode == 0
    assert out.read_bytes() == WORKED


def test_pack_sets_flags_by_name_and_tag_from_hex(kiv, payload, tmp_path):
    out = tmp_path / "out.kiv"
    result = kiv("pack", "-a", "ml-kem-768", "--flag", "compression", "-f", "additional-auth",
                 "--iv", "01020304", "--tag", "FF00", payload, out)
    assert result.returncode == 0, result.stderr
    metadata = b'{"encryption_params":{"iv":"AQIDBA==","params":{},"tag":"/wA="}}'
    assert out.read_bytes() == container(metadata, flags=0x05)


@pytest.mark.parametrize("data", [b"", DATA, bytes(range(256)) * 5000], ids=["empty", "small", "1.2 MiB"])
def test_pack_from_standard_input_equals_pack_from_a_file(kiv, tmp_path, data):
    source = tmp_path / "payload.bin"
    source.write_bytes(data)
    from_file, from_stdin = tmp_path / "file.kiv", tmp_path / "stdin.kiv"
    args = ["pack", "-a", "hqc-128", "--iv", "0a0b"]
    assert kiv(*args, source, from_file).returncode == 0
    result = kiv(*args, "-", from_stdin, input=data)
    assert result.returncode == 0, result.stderr
    assert from_stdin.read_bytes() == from_file.read_bytes()
    assert len(from_file.read_bytes()) == 52 + 56 + len(data)
    # Unpacked again, the payload is what went in.
    back = tmp_path / "back.bin"
    assert kiv("unpack", from_stdin, back).returncode == 0
    assert back.read_bytes() == data


def test_verify_prints_one_line_per_file_and_quiet_only_failures(kiv, tmp_path):
    good, bad = tmp_path / "good.kiv", tmp_path / "bad.kiv"
    good.write_bytes(WORKED)
    bad.write_bytes(WORKED[:-1] + bytes([WORKED[-1] ^ 1]))
    result = kiv("verify", good, bad, good)
    assert result.returncode == 1
    assert result.stdout.decode() == f"{good}: OK\n{bad}: Checksum validation failed\n{good}: OK\n"
    assert result.stderr == b""
    quiet = kiv("verify", "-q", good, bad)
    assert (quiet.returncode, quiet.stdout.decode()) == (1, f"{bad}: Checksum validation failed\n")
    assert kiv("verify", "--quiet", good).stdout == b""
    assert kiv("verify", good).returncode == 0


def test_inspect_shows_every_part(kiv, tmp_path):
    path = tmp_path / "worked.kiv"
    path.write_bytes(WORKED)
    result = kiv("inspect", path)
    assert (result.returncode, result.stderr) == (0, b"")
    assert result.stdout.decode() == INSPECT_WORKED.format(path=path)


def test_inspect_names_flags_and_shows_every_metadata_field(kiv, tmp_path):
    metadata = (b'{"compression_params":{"algorithm":"zstd","level":3,"original_size":1024,"params":{}},'
                b'"custom":{"note":"aGk=","odd\\nkey":""},'
                b'"encryption_params":{"iv":"AQIDBA==","params":{"mode":"AQ=="},"tag":"CQ=="},'
                b'"kem_params":{"ciphertext":"Bw==","params":{},"public_key":"BAUG"},'
                b'"signature_params":{"params":{},"public_key":"CA==","signature":"CQo="}}')
    path = tmp_path / "rich.kiv"
    path.write_bytes(container(metadata, b"", algorithm=0x0905, flags=0xF5))
    text = kiv("inspect", path).stdout.decode()
    assert "  algorithm     SLH-DSA-SHA2-256f (slh-dsa-sha2-256f, id 0x0905)\n" in text
    assert "  flags         0xf5 (compression, additional-auth, unnamed bits 0xf0)\n" in text
    fields = [line.split(None, 1) for line in text.splitlines() if line.startswith("    ")]
    assert fields == [
        ["encryption_params.iv", "AQIDBA== (4 bytes)"],
        ["encryption_params.tag", "CQ== (1 byte)"],
        ["encryption_params.params.mode", "AQ== (1 byte)"],
        ["kem_params.public_key", "BAUG (3 bytes)"],
        ["kem_params.ciphertext", "Bw== (1 byte)"],
        ["signature_params.public_key", "CA== (1 byte)"],
        ["signature_params.signature", "CQo= (2 bytes)"],
        ["compression_params.algorithm", '"zstd"'],
        ["compression_params.level", "3"],
        ["compression_params.original_size", "1024"],
        ["custom.note", "aGk= (2 bytes)"],
        ['custom."odd\\nkey"', "(0 bytes)"],  # quoted: no raw control character reaches the terminal
    ]
    assert "  payload       0 bytes\n" in text


def test_inspect_shortens_byte_strings_over_48_bytes_and_json_keeps_them_whole(kiv, tmp_path):
    public_key = bytes(range(256)) * 4 + bytes(range(160))  # ML-KEM-768's 1184 bytes
    whole, shortest_cut = bytes(range(48)), bytes(range(100, 149))
    metadata = metadata_text(kem=(public_key, whole), sig=(b"\x01", shortest_cut), custom={"blob": bytes(1000)})
    path = tmp_path / "keys.kiv"
    path.write_bytes(container(metadata))
    text = kiv("inspect", path).stdout.decode()
    fields = dict(line.split(None, 1) for line in text.splitlines() if line.startswith("    "))

    def ends(data):  # 24 bytes are 32 base64 characters: each half is exactly their encoding
        return f"{b64(data[:24])} \u2026 {b64(data[-24:])} ({len(data)} bytes)"
    assert fields["kem_params.public_key"] == ends(public_key)
    assert fields["kem_params.ciphertext"] == f"{b64(whole)} (48 bytes)"
    assert fields["signature_params.signature"] == ends(shortest_cut)
    assert fields["custom.blob"] == "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA \u2026 AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA (1000 bytes)"
    assert max(len(line) for line in text.splitlines()) < 120
    assert json.loads(kiv("inspect", "--json", path).stdout)["metadata"] == json.loads(metadata)


def test_inspect_shows_odd_names_and_texts_in_printable_ascii(kiv, tmp_path):
    metadata = metadata_text(compression=("zst\x07d\u00e9", 1, 2),
                             custom={"\u00e9\n\"\\/\t": b"", "\U0001F600": b"", "\x7f\u0085\u202e": b"",
                                     "plain-key_1": b""})
    path = tmp_path / "names.kiv"
    path.write_bytes(container(metadata))
    text = kiv("inspect", path).stdout.decode()
    assert text.isascii()
    fields = [line.split(None, 1) for line in text.splitlines() if line.startswith("    ")]
    assert fields[2:] == [
        ["compression_params.algorithm", '"zst\\u0007d\\u00e9"'],
        ["compression_params.level", "1"],
        ["compression_params.original_size", "2"],
        ["custom.plain-key_1", "(0 bytes)"],
        ['custom."\\u007f\\u0085\\u202e"', "(0 bytes)"],
        ['custom."\\u00e9\\n\\"\\\\/\\t"', "(0 bytes)"],
        ['custom."\\ud83d\\ude00"', "(0 bytes)"],
    ]


def test_inspect_json_gives_one_object_per_line(kiv, tmp_path):
    first, second = tmp_path / "a.kiv", tmp_path / "b\xe9.kiv"
    first.write_bytes(WORKED)
    second.write_bytes(container(data=b"", flags=0x02))
    result = kiv("inspect", "--json", first, second)
    assert result.returncode == 0
    lines = result.stdout.decode().splitlines()
    assert [json.loads(line) for line in lines] == [
        {"file": str(first), "valid": True, "error": None, "version": 1, "algorithm_id": 0x0701,
         "algorithm": "ML-KEM-768", "flags": 0, "metadata": json.loads(MINIMAL_METADATA), "canonical": True,
         "data_length": 5, "total_size": 117},
        {"file": str(second), "valid": True, "error": None, "version": 1, "algorithm_id": 0x0701,
         "algorithm": "ML-KEM-768", "flags": 2, "metadata": json.loads(MINIMAL_METADATA), "canonical": True,
         "data_length": 0, "total_size": 112},
    ]
    # The metadata member is the canonical text itself, keys in their order.
    assert '"metadata":' + MINIMAL_METADATA.decode() + ',' in lines[0]


def test_inspect_json_file_names_that_are_not_utf8_stay_valid_json(kiv, tmp_path):
    path = tmp_path.joinpath(b"bad\xff.kiv".decode("utf-8", "surrogateescape"))
    path.write_bytes(WORKED)
    line = kiv("inspect", "--json", path).stdout
    assert json.loads(line)["file"] == str(tmp_path) + "/bad\ufffd.kiv"


def test_unpack_writes_the_payload_and_replaces_an_existing_out(kiv, tmp_path):
    path, out = tmp_path / "worked.kiv", tmp_path / "out.bin"
    path.write_bytes(WORKED)
    out.write_bytes(b"old contents")
    result = kiv("unpack", path, out)
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    assert out.read_bytes() == DATA
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.bin", "worked.kiv"]


def test_unpack_to_standard_output_only_when_asked_for_unverified(kiv, tmp_path):
    path = tmp_path / "worked.kiv"
    path.write_bytes(WORKED)
    refused = kiv("unpack", path, "-")
    assert (refused.returncode, refused.stdout) == (2, b"")
    assert refused.stderr == (b"kiv: -: refusing to write a payload to standard output before it is verified "
                              b"(add --unverified to allow it)\n")
    allowed = kiv("unpack", "--unverified", path, "-")
    assert (allowed.returncode, allowed.stdout, allowed.stderr) == (0, DATA, b"")


@pytest.mark.parametrize("args, message", [
    ([], None),
    (["frob"], b"kiv: frob: unknown command (see 'kiv --help')\n"),
    (["verify"], b"kiv: verify: no FILE given (see 'kiv verify --help')\n"),
    (["verify", "--bogus", "x"], b"kiv: verify: unknown option '--bogus' (see 'kiv verify --help')\n"),
    (["inspect", "-z", "x"], b"kiv: inspect: unknown option '-z' (see 'kiv inspect --help')\n"),
    (["unpack", "x"], b"kiv: unpack: expected FILE and OUT (see 'kiv unpack --help')\n"),
    (["pack", "--iv", "00", "p", "o"], b"kiv: pack: --algorithm is required (see 'kiv pack --help')\n"),
    (["pack", "-a", "nope", "--iv", "00", "p", "o"], b"kiv: pack: unknown algorithm 'nope' (see 'kiv pack --help')\n"),
    (["pack", "-a", "hqc-128", "p", "o"], b"kiv: pack: give either --metadata or --iv (see 'kiv pack --help')\n"),
    (["pack", "-a", "hqc-128", "--iv", "00", "-m", "m", "p", "o"],
     b"kiv: pack: give either --metadata or --iv (see 'kiv pack --help')\n"),
    (["pack", "-a", "hqc-128", "-m", "m", "--tag", "00", "p", "o"],
     b"kiv: pack: --tag goes with --iv (see 'kiv pack --help')\n"),
    (["pack", "-a", "hqc-128", "--iv", "abc", "p", "o"],
     b"kiv: pack: --iv: 'abc' is not a hexadecimal byte string (see 'kiv pack --help')\n"),
    (["pack", "-a", "hqc-128", "--iv", "", "p", "o"], b"kiv: pack: --iv: the IV cannot be empty (see 'kiv pack --help')\n"),
    (["pack", "-a", "hqc-128", "--iv", "00", "--tag", "zz", "p", "o"],
     b"kiv: pack: --tag: 'zz' is not a hexadecimal byte string (see 'kiv pack --help')\n"),
    (["algorithms", "x"], b"kiv: algorithms: takes no operands (see 'kiv algorithms --help')\n"),
    (["pack", "-a", "hqc-128", "--iv", "00", "--flag", "fast", "p", "o"],
     b"kiv: pack: unknown flag 'fast' (compression, streaming, additional-auth or experimental) "
     b"(see 'kiv pack --help')\n"),
    (["pack", "-a"], b"kiv: pack: option '-a' needs an argument (see 'kiv pack --help')\n"),
    (["help", "frob"], b"kiv: frob: unknown command (see 'kiv --help')\n"),
    (["help", "pack", "verify"], b"kiv: help: takes one COMMAND (see 'kiv --help')\n"),
])
def test_usage_errors_exit_2_with_a_message(kiv, tmp_path, args, message):
    result = kiv(*args, cwd=tmp_path)
    assert (result.returncode, result.stdout) == (2, b"")
    if message is not None:
        assert result.stderr == message
    assert list(tmp_path.iterdir()) == []


def test_help_and_version(kiv):
    assert kiv("--version").stdout == f"kiv {VERSION} (container format 1)\n".encode()
    for command in ["inspect", "verify", "pack", "unpack", "algorithms", "auth-data"]:
        result = kiv(command, "--help")
        assert result.returncode == 0 and result.stdout.startswith(b"Usage: kiv " + command.encode())
    assert kiv("--help").stdout.startswith(b"Usage: kiv COMMAND")


def test_help_command_and_short_version_are_the_long_forms(kiv):
    for short, long in [(["help"], ["--help"]), (["-V"], ["--version"])] + [
            (["help", command], [command, "--help"]) for command in ["inspect", "verify", "pack", "unpack", "algorithms"]]:
        given, expected = kiv(*short), kiv(*long)
        assert (given.returncode, given.stdout, given.stderr) == (expected.returncode, expected.stdout, b"")
        assert given.returncode == 0 and given.stdout
