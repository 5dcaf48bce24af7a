"""An audit that starts from a previous inventory: only what changed is read."""

import json
import os
import shutil

import pyarrow.parquet as pq
import pytest
from conftest import BUCKET, run_audit, verdict
from store import VECTORS


def _rows(out) -> dict:
    return {os.path.basename(row["path"]): row for row in pq.read_table(out).to_pylist()}


@pytest.mark.parametrize("second_out", ["inventory-2", "inventory-2.parquet"])
def test_since_reads_what_changed_carries_the_rest_and_counts_removed(second_out, scheduler, tmp_path):
    store = tmp_path / "store"
    store.mkdir()
    for name in ("same", "touched", "changed", "removed"):
        shutil.copy(VECTORS / "worked.kiv", store / f"{name}.kiv")
    first = tmp_path / "inventory-1"
    assert run_audit("--scheduler", scheduler, "--out", first, store).returncode == 0
    before = _rows(first)

    # Unchanged by size and time, though its bytes are not: carried over,
    # which shows that it was not read again.
    same = store / "same.kiv"
    status = same.stat()
    blob = bytearray(same.read_bytes())
    blob[-1] ^= 1
    same.write_bytes(bytes(blob))
    os.utime(same, ns=(status.st_atime_ns, status.st_mtime_ns))
    # The same bytes, written again: a new time, so read again.
    touched = store / "touched.kiv"
    os.utime(touched, ns=(status.st_atime_ns, status.st_mtime_ns + 10**9))
    shutil.copy(VECTORS / "checksum_data_byte.kiv", store / "changed.kiv")
    (store / "removed.kiv").unlink()
    shutil.copy(VECTORS / "empty_data.kiv", store / "added.kiv")

    second = tmp_path / second_out
    result = run_audit("--scheduler", scheduler, "--json", "--since", first, "--out", second, store)
    assert result.returncode == 1, result.stderr
    after = _rows(second)
    assert sorted(after) == ["added.kiv", "changed.kiv", "same.kiv", "touched.kiv"]
    assert after["same.kiv"] == before["same.kiv"]
    assert verdict(after["touched.kiv"]) == "OK"
    assert after["touched.kiv"]["modified"] != before["touched.kiv"]["modified"]
    assert verdict(after["changed.kiv"]) == "Checksum validation failed"
    assert verdict(after["added.kiv"]) == "OK"
    summary = json.loads(result.stdout)
    assert (summary["objects"], summary["valid"], summary["removed"]) == (4, 3, 1)


def test_since_on_s3_compares_etags(s3, small_store, scheduler, s3_options_args, tmp_path):
    prefix = f"{BUCKET}/since"
    blob = (VECTORS / "worked.kiv").read_bytes()
    s3.pipe({f"{prefix}/kept.kiv": blob, f"{prefix}/rewritten.kiv": blob, f"{prefix}/gone.kiv": blob})
    first = tmp_path / "first.parquet"
    args = ["--scheduler", scheduler, *s3_options_args, "--json"]
    assert run_audit(*args, "--out", first, f"s3://{prefix}").returncode == 0
    damaged = bytearray(blob)
    damaged[-1] ^= 1
    s3.pipe(f"{prefix}/rewritten.kiv", bytes(damaged))  # same size, a new ETag
    s3.rm(f"{prefix}/gone.kiv")
    second = tmp_path / "second.parquet"
    result = run_audit(*args, "--since", first, "--out", second, f"s3://{prefix}")
    assert result.returncode == 1, result.stderr
    rows = {row["path"].rsplit("/", 1)[1]: row for row in pq.read_table(second).to_pylist()}
    assert {name: verdict(row) for name, row in rows.items()} == {
        "kept.kiv": "OK", "rewritten.kiv": "Checksum validation failed"}
    assert rows["kept.kiv"]["etag"] and json.loads(result.stdout)["removed"] == 1
