"""--max-metadata SIZE: every command that reads containers refuses a
metadata text longer than the limit (16 MiB unless given) before it holds
any of it, from a file or from a pipe."""
import struct
import subprocess

import pytest

from container_parts import container, metadata_text, prefix
from test_io import peak_rss, run_measured  # noqa: F401 (a fixture)

MIB = 1 << 20
DEFAULT_LIMIT = 16 * MIB


def with_metadata_length(length):
    """A valid container whose metadata text is exactly `length` bytes (JSON, then spaces)."""
    text = metadata_text()
    return container(text + b" " * (length - len(text)))


def refused(length, limit):
    return f"Binary format error: Metadata length {length} exceeds the limit of {limit} bytes"


@pytest.mark.parametrize("command", ["verify", "inspect", "unpack"])
@pytest.mark.parametrize("source", ["file", "pipe"])
@pytest.mark.parametrize("option, length, error", [
    ("1024", 1024, None),
    ("1023", 1024, refused(1024, 1023)),
    ("1K", 1024, None),
    ("1KiB", 1025, refused(1025, 1024)),
    ("0", 60, refused(60, 0)),
])
def test_the_limit_and_one_past_it(kiv_path, tmp_path, command, source, option, length, error):
    data = with_metadata_length(length)
    path = tmp_path / "c.kiv"
    path.write_bytes(data)
    name = "-" if source == "pipe" else str(path)
    args = {"verify": ["verify"], "inspect": ["inspect", "--json"], "unpack": ["unpack"]}[command]
    args = [*args, "--max-metadata", option, name] + ([str(tmp_path / "out")] if command == "unpack" else [])
    result = subprocess.run([str(kiv_path), *args], input=data if source == "pipe" else b"", capture_output=True)
    assert result.returncode == (0 if error is None else 1)
    shown = f"kiv: {'standard input' if source == 'pipe' else name}: {error}\n" if error else ""
    if command == "verify":
        assert result.stdout.decode() == f"{name}: {error or 'OK'}\n"
    elif command == "inspect":
        assert '"error":' + (f'"{error}"' if error else "null") in result.stdout.decode()
    else:
        assert result.stderr.decode() == shown
        assert (tmp_path / "out").exists() == (error is None)


def test_the_option_before_the_command(kiv, tmp_path):
    path = tmp_path / "c.kiv"
    path.write_bytes(with_metadata_length(100))
    for args in (["--max-metadata", "99", "verify", path], ["--max-metadata=99", "verify", path]):
        assert kiv(*args).stdout.decode() == f"{path}: {refused(100, 99)}\n"
    result = kiv("--max-metadata", "1K", "algorithms")
    assert (result.returncode, result.stderr.decode()) == (
        2, "kiv: algorithms: unknown option '--max-metadata' (see 'kiv algorithms --help')\n")


def test_the_default_limit(kiv, tmp_path):
    for length, error in [(DEFAULT_LIMIT, None), (DEFAULT_LIMIT + 1, refused(DEFAULT_LIMIT + 1, DEFAULT_LIMIT))]:
        path = tmp_path / "c.kiv"
        path.write_bytes(with_metadata_length(length))
        result = kiv("verify", path)
        assert result.stdout.decode() == f"{path}: {error or 'OK'}\n"
    assert b"default 16M)" in kiv("verify", "--help").stdout


def test_a_declared_3_gib_of_metadata_is_refused_before_it_is_read(kiv_path, peak_rss, tmp_path):
    """A sparse file whose header declares 3 GiB of metadata: refused at the header, in a few MiB."""
    length = 3 << 30
    path = tmp_path / "sparse.kiv"
    with open(path, "wb") as f:
        f.write(prefix(b"", b"", metadata_length=length)[:12])
        f.truncate(12 + length + 8 + 32)
    code, stderr, rss = run_measured(peak_rss, [str(kiv_path), "unpack", str(path), str(tmp_path / "out")])
    assert (code, stderr.decode()) == (1, f"kiv: {path}: {refused(length, DEFAULT_LIMIT)}\n")
    assert rss < 64 * MIB


@pytest.mark.parametrize("size", ["", "x", "1T", "-1", "1.5M", "18446744073709551616", "17179869184G"])
def test_a_size_that_is_not_one(kiv, size):
    result = kiv("verify", "--max-metadata", size, "c.kiv")
    assert (result.returncode, result.stderr.decode()) == (
        2, f"kiv: verify: --max-metadata: '{size}' is not a size (bytes, or a number and K, M or G) "
           "(see 'kiv verify --help')\n")
