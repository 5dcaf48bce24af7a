"""A batch's rows, built as Arrow columns from the module's verification:
each object in its listing's place, whatever mix of verified objects,
entries the listing refused, failed fetches and large objects the batch holds."""

import os

import fsspec
import kiv_binary_format
import pyarrow as pa
import pytest
from store import VECTORS

import kiv_audit.batches as batches
from kiv_audit.algorithms import quantum_safe
from kiv_audit.columns import SCHEMA
from kiv_audit.sources import iter_sources

GOLDEN = sorted(VECTORS.glob("*.kiv"))
MODULE_COLUMNS = [name for name in SCHEMA.names if name not in ("path", "quantum_safe", "modified", "etag")]


def module_rows(columns: dict) -> list:
    """verify_files's or verify_buffers's rows, in the inventory's columns."""
    return [{name: columns[name][i] for name in MODULE_COLUMNS} for i in range(len(columns["valid"]))]


def table_rows(table) -> list:
    return table.select(MODULE_COLUMNS).to_pylist()


def test_quantum_safe_of_a_column_is_that_of_each_id():
    ids = [algorithm.id for algorithm in kiv_binary_format.Algorithm.all()] + [None, 0xFFFF]
    assert batches.quantum_safe_column(pa.array(ids, pa.uint16())).to_pylist() == [
        None if i is None else quantum_safe(i) for i in ids]


def test_a_local_batch_keeps_the_listing_order_around_refused_entries(tmp_path):
    for i, vector in enumerate(GOLDEN[:6]):
        (tmp_path / f"{i}a.kiv").write_bytes(vector.read_bytes())
    os.mkfifo(tmp_path / "2b-fifo")
    (tmp_path / "4b-loop").symlink_to(tmp_path / "4b-loop")
    (batch,) = batches.make_batches(iter_sources([str(tmp_path)]), batch_size=100)
    assert sorted(batch["errors"]) == ["3", "6"]
    result = batches.audit_batch(batch)
    table = result["table"]
    assert table.schema == SCHEMA
    assert table.column("path").to_pylist() == batch["paths"]
    files = [p for i, p in enumerate(batch["paths"]) if str(i) not in batch["errors"]]
    expected = module_rows(kiv_binary_format.verify_files(files, [os.path.getsize(p) for p in files]))
    for key, error in batch["errors"].items():
        refused = dict.fromkeys(MODULE_COLUMNS)
        refused.update(size=0, valid=False, error=error, error_kind="io")
        expected.insert(int(key), refused)
    assert table_rows(table) == expected
    assert result["unreadable"] == [3, 6]
    assert pa.compute.cast(table["modified"], pa.int64()).to_pylist() == batch["modified"]


def test_a_remote_batch_keeps_the_listing_order_around_large_and_failed_objects(monkeypatch):
    fs = fsspec.filesystem("memory")
    blobs = [vector.read_bytes() for vector in GOLDEN[:8]]
    for i, blob in enumerate(blobs):
        fs.pipe(f"/batches/{i}.kiv", blob)
    listed = list(iter_sources(["memory://batches"]))
    (batch,) = batches.make_batches(listed, batch_size=100)
    batch["sizes"][1] += 1  # fetched one byte short of its listed size
    # Objects over the limit are read in ranges, one at a time.
    limit = sorted(len(b) for b in blobs)[5]
    monkeypatch.setattr(batches, "RANGE_BYTES", limit)
    try:
        table = batches.audit_batch(batch)["table"]
    finally:
        fs.rm("/batches", recursive=True)
    assert table.schema == SCHEMA and table.column("path").to_pylist() == batch["shown_as"]
    got = table_rows(table)
    assert got[1]["error"] == "file changed size while being read" and got[1]["error_kind"] == "io"
    in_memory = module_rows(kiv_binary_format.verify_buffers(blobs))
    for i, blob in enumerate(blobs):
        if i == 1:
            continue
        assert got[i] == in_memory[i], GOLDEN[i].name


@pytest.mark.parametrize("local", [True, False])
def test_an_empty_batch_is_an_empty_table(local):
    batch = {"id": 0, "protocol": "file" if local else "memory", "storage_options": {}, "paths": [],
             "shown_as": None if local else [], "sizes": [], "modified": [], "etag": []}
    result = batches.audit_batch(batch)
    assert result["table"].schema == SCHEMA and result["table"].num_rows == 0 and result["unreadable"] == []
