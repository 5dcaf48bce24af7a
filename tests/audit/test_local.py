"""The command on local files: every golden vector, the row's fields against
`kiv inspect --json`, the ways of naming sources, the summary and its exits."""

import base64
import json
import os
import pty
import shutil
import struct
import subprocess
import sys

import pyarrow.parquet as pq
import pytest
from conftest import BIN, run_audit
from store import VECTORS

from kiv_audit.sources import _may_overlap

MANIFEST = json.loads((VECTORS / "manifest.json").read_text())["vectors"]
# Columns taken from the container's metadata, null when the reader never accepted it.
METADATA_COLUMNS = ("iv_length", "tag_length", "kem_public_key_length", "kem_ciphertext_length",
                    "sig_public_key_length", "signature_length", "compression_algorithm",
                    "compression_level", "compression_original_size", "custom_keys", "metadata_length")


@pytest.fixture(scope="module")
def vectors(tmp_path_factory):
    """Every golden vector file, in a folder of its own."""
    folder = tmp_path_factory.mktemp("vectors")
    for vector in MANIFEST:
        shutil.copy(VECTORS / vector["file"], folder / vector["file"])
    return folder


@pytest.fixture(scope="module")
def vector_rows(vectors, scheduler, tmp_path_factory):
    out = tmp_path_factory.mktemp("out") / "vectors.parquet"
    result = run_audit("--scheduler", scheduler, "--batch-size", "7", "--out", out, vectors)
    assert result.returncode == 1, result.stderr
    return {os.path.basename(row["path"]): row for row in pq.read_table(out).to_pylist()}


def expected_fields(path) -> dict:
    """What the row must hold, from kiv inspect --json and the file's bytes."""
    shown = json.loads(subprocess.run([BIN / "kiv", "inspect", "--json", path],
                                      capture_output=True, text=True).stdout)
    blob = path.read_bytes()
    fields = dict.fromkeys(("version", "algorithm_id", "algorithm", "flags", "data_length", "checksum",
                            *METADATA_COLUMNS))
    fields["valid"], fields["error"], fields["size"] = shown["valid"], shown["error"], len(blob)
    if shown["metadata"] is None or shown["data_length"] is None:
        return fields  # refused on opening: nothing but the verdict
    for key in ("version", "algorithm_id", "algorithm", "flags", "data_length"):
        fields[key] = shown[key]
    meta = {k: {f: base64.b64decode(v) if isinstance(v, str) and k != "compression_params" else v
                for f, v in part.items()} for k, part in shown["metadata"].items()}
    fields["metadata_length"] = struct.unpack_from("<I", blob, 8)[0]
    fields["iv_length"] = len(meta["encryption_params"]["iv"])
    fields["tag_length"] = len(meta["encryption_params"]["tag"])
    if "kem_params" in meta:
        fields["kem_public_key_length"] = len(meta["kem_params"]["public_key"])
        fields["kem_ciphertext_length"] = len(meta["kem_params"]["ciphertext"])
    if "signature_params" in meta:
        fields["sig_public_key_length"] = len(meta["signature_params"]["public_key"])
        fields["signature_length"] = len(meta["signature_params"]["signature"])
    if "compression_params" in meta:
        compression = meta["compression_params"]
        fields["compression_algorithm"] = compression["algorithm"]
        fields["compression_level"] = compression["level"]
        fields["compression_original_size"] = compression["original_size"]
    fields["custom_keys"] = sorted(meta.get("custom", {}))
    if shown["valid"]:
        fields["checksum"] = blob[-32:].hex()
    return fields


@pytest.mark.parametrize("vector", MANIFEST, ids=[v["name"] for v in MANIFEST])
def test_each_golden_vector_row_matches_kiv_inspect(vector, vectors, vector_rows):
    row = vector_rows[vector["file"]]
    assert (row["valid"], row["error"]) == (vector["valid"], vector["error"])
    expected = expected_fields(vectors / vector["file"])
    assert {key: row[key] for key in expected} == expected
    if row["algorithm_id"] is not None:
        assert row["quantum_safe"] == (row["algorithm_id"] not in (0x50, 0x51))
        flags = row["flags"]
        assert [row[c] for c in ("has_compression", "has_streaming", "has_additional_auth", "has_experimental")] \
            == [bool(flags & bit) for bit in (1, 2, 4, 8)]


@pytest.fixture
def three(tmp_path):
    """Two valid containers and a damaged one, in nested folders."""
    (tmp_path / "a" / "b").mkdir(parents=True)
    shutil.copy(VECTORS / "worked.kiv", tmp_path / "a" / "worked.kiv")
    shutil.copy(VECTORS / "empty_data.kiv", tmp_path / "a" / "b" / "classical.kiv")
    shutil.copy(VECTORS / "checksum_last_byte.kiv", tmp_path / "flipped.kiv")
    return tmp_path


def test_summary_table_and_json(three, scheduler):
    result = run_audit("--scheduler", scheduler, three)
    assert (result.returncode, result.stderr) == (1, "")
    assert result.stdout == (
        "objects         3\n"
        "bytes           346 B (346)\n"
        "valid           2\n"
        "invalid         1\n"
        "classical-only  1\n"
        "by algorithm\n"
        "  ML-KEM-768  2\n"
        "  Classical   1\n"
        "first failures\n"
        f"  {three}/flipped.kiv: Checksum validation failed\n"
    )
    result = run_audit("--scheduler", scheduler, "--json", three / "a")
    assert (result.returncode, result.stderr) == (0, "")
    assert json.loads(result.stdout) == {
        "objects": 2, "bytes": 229, "valid": 2, "invalid": 0, "unreadable": 0, "classical_only": 1,
        "algorithms": {"Classical": 1, "ML-KEM-768": 1}, "first_failures": [], "damaged": 0, "error_kinds": {},
        "non_canonical": 0, "removed": 0}


def paths_of(result, out) -> list:
    assert result.returncode in (0, 1), result.stderr
    return pq.read_table(out).column("path").to_pylist()


def test_sources_of_every_kind_list_each_object_once(three, scheduler, tmp_path_factory):
    folder = tmp_path_factory.mktemp("sources")
    listing = folder / "sources.txt"
    listing.write_text(f"{three / 'flipped.kiv'}\n\nfile://{three / 'a'}\n")
    out = folder / "out.parquet"
    result = run_audit("--scheduler", scheduler, "--out", out, three / "a", f"{three}/*/*.kiv",
                       three / "a" / "b" / "classical.kiv", f"@{listing}", f"{three}/a/../flipped.kiv")
    assert paths_of(result, out) == [str(three / "a" / "b" / "classical.kiv"), str(three / "a" / "worked.kiv"),
                                     str(three / "flipped.kiv")]
    result = run_audit("--scheduler", scheduler, "--out", out, f"{three}/**/*.kiv")
    assert len(paths_of(result, out)) == 3


@pytest.mark.parametrize("sources, overlap", [
    (["/s/a", "/s/b", "/s/a-1", "/s/a0"], False),
    (["/s/a", "/s/a/b/c.kiv"], True),
    (["/s/b/../a/x.kiv", "/s/a"], True),
    (["/s/a", "file:///s/a"], True),
    (["/s/*/x.kiv", "/s/a"], True),
    (["/s/a/*.kiv", "/s/b"], False),
    (["s3://bucket/a", "s3://bucket/a/b.kiv"], True),
    (["s3://bucket/a", "s3://bucket/a-1", "s3://other/a"], False),
    (["s3://bucket/2026-*", "s3://bucket/x"], True),
])
def test_only_sources_that_may_overlap_keep_every_name_met(sources, overlap):
    assert _may_overlap(sources) is overlap


@pytest.mark.parametrize("args, message", [
    (["{missing}"], "kiv-audit: {missing}: No such file or directory\n"),
    (["@{missing}"], "kiv-audit: {missing}: No such file or directory\n"),
])
def test_a_source_that_cannot_be_listed_stops_the_run(args, message, scheduler, tmp_path):
    missing = tmp_path / "missing"
    result = run_audit("--scheduler", scheduler, *[a.format(missing=missing) for a in args])
    assert (result.returncode, result.stdout, result.stderr) == (2, "", message.format(missing=missing))


@pytest.mark.parametrize("args, complaint", [
    ([], "the following arguments are required: SOURCE"),
    (["--batch-size", "0", "x"], "argument --batch-size: not a positive integer: '0'"),
    (["--workers", "two", "x"], "argument --workers: not a positive integer: 'two'"),
    (["--storage-option", "anon", "x"], "argument --storage-option: expected KEY=VALUE: 'anon'"),
    (["--max-metadata", "16X", "x"], "argument --max-metadata: '16X' is not a size (bytes, or a number and K, M or G)"),
    (["--retries", "-1", "x"], "argument --retries: not a non-negative integer: '-1'"),
    (["--resume", "x"], "--resume continues an inventory dataset: it needs --out FOLDER"),
    (["--resume", "--out", "i.parquet", "x"],
     "--resume continues an inventory dataset: --out must be a folder, not a .parquet file"),
    (["--scheduler", "tcp://127.0.0.1:1", "--workers", "2", "x"],
     "--workers sets the size of a local cluster: it cannot go with --scheduler"),
])
def test_usage_errors_exit_2(args, complaint):
    result = run_audit(*args)
    assert result.returncode == 2 and result.stdout == ""
    assert result.stderr.splitlines()[-1] == f"kiv-audit: error: {complaint}"


def test_an_unreachable_scheduler_exits_2(three):
    result = run_audit("--scheduler", "tcp://127.0.0.1:9", three, timeout=120)
    assert result.returncode == 2 and result.stdout == ""
    assert result.stderr.startswith("kiv-audit: tcp://127.0.0.1:9: ")


def test_progress_bar_only_on_a_terminal(three, scheduler):
    quiet = run_audit("--scheduler", scheduler, "--json", three)
    assert quiet.stderr == ""
    controller, terminal = pty.openpty()
    drawn = b""
    try:
        shown = subprocess.Popen([BIN / "kiv-audit", "--scheduler", scheduler, "--json", three],
                                 stdout=subprocess.PIPE, stderr=terminal, text=True)
        os.close(terminal)
        while True:  # read while it runs: a full terminal buffer would stop it
            try:
                chunk = os.read(controller, 65536)
            except OSError:  # the other end is closed and drained
                break
            if not chunk:
                break
            drawn += chunk
        out = shown.communicate()[0]
    finally:
        os.close(controller)
    assert out == quiet.stdout
    assert b"3/3 objects" in drawn and b"objects/s" in drawn
    assert drawn.endswith(b"\r")  # erased before the summary


def test_outputs_appear_whole_or_not_at_all(three, scheduler, tmp_path_factory):
    folder = tmp_path_factory.mktemp("outputs")
    out, cbom = folder / "inventory.parquet", folder / "cbom.json"
    out.write_bytes(b"previous")
    result = run_audit("--scheduler", scheduler, "--out", out, "--cbom", cbom, three / "missing")
    assert result.returncode == 2
    assert out.read_bytes() == b"previous" and not cbom.exists()
    assert sorted(p.name for p in folder.iterdir()) == ["inventory.parquet"]
    result = run_audit("--scheduler", scheduler, "--out", out, "--cbom", cbom, three)
    assert result.returncode == 1
    assert pq.read_table(out).num_rows == 3 and json.loads(cbom.read_text())["specVersion"] == "1.6"
    assert sorted(p.name for p in folder.iterdir()) == ["cbom.json", "inventory.parquet"]


def test_an_output_that_cannot_be_written_exits_2(three, scheduler, tmp_path_factory):
    missing = tmp_path_factory.mktemp("outputs") / "missing" / "inventory.parquet"
    result = run_audit("--scheduler", scheduler, "--out", missing, three)
    assert (result.returncode, result.stdout, result.stderr) == (
        2, "", f"kiv-audit: {missing}: No such file or directory\n")


def test_without_the_extra_help_works_and_a_run_says_what_to_install(three):
    # The command comes with the module; Dask, fsspec and pyarrow come with its extra.
    blocked = "import sys; sys.modules.update(dict.fromkeys(['dask', 'distributed', 'fsspec', 'pyarrow'])); "
    run = "from kiv_audit.cli import main; sys.exit(main(sys.argv[1:]))"

    def command(*args):
        return subprocess.run([sys.executable, "-c", blocked + run, *map(str, args)], capture_output=True, text=True)

    shown = command("--help")
    assert (shown.returncode, shown.stderr) == (0, "") and shown.stdout.startswith("usage: kiv-audit ")
    result = command(three)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr.startswith("kiv-audit: ")
    assert result.stderr.endswith(": install the audit's dependencies with pip install 'kiv_binary_format[audit]'\n")


@pytest.mark.parametrize("over", [0, 1], ids=["at-the-limit", "one-past-it"])
def test_max_metadata_refuses_a_longer_text(over, three, scheduler, tmp_path):
    worked = three / "a" / "worked.kiv"
    length = struct.unpack_from("<I", worked.read_bytes(), 8)[0]
    limit = length - over
    out = tmp_path / "inventory"
    result = run_audit("--scheduler", scheduler, "--max-metadata", limit, "--out", out, worked)
    (row,) = pq.read_table(out).to_pylist()
    if over:
        assert result.returncode == 1
        assert (row["error"], row["error_kind"]) == (
            f"Binary format error: Metadata length {length} exceeds the limit of {limit} bytes", "InvalidFormat")
    else:
        assert (result.returncode, row["valid"]) == (0, True)


def test_version_and_no_abbreviations():
    import kiv_binary_format

    shown = run_audit("--version")
    assert (shown.returncode, shown.stdout, shown.stderr) == (0, f"kiv-audit {kiv_binary_format.__version__}\n", "")
    abbreviated = run_audit("--jso", "x")
    assert abbreviated.returncode == 2
    assert abbreviated.stderr.splitlines()[-1] == "kiv-audit: error: unrecognized arguments: --jso"
