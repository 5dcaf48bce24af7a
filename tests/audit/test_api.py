"""The Python API the command is built on."""

import shutil

import pyarrow as pa
import pytest
from store import VECTORS

import kiv_audit
from kiv_audit.columns import SCHEMA


@pytest.fixture
def folder(tmp_path):
    for name in ("worked.kiv", "everything.kiv", "version_2.kiv", "checksum_data_byte.kiv"):
        shutil.copy(VECTORS / name, tmp_path / name)
    return tmp_path


def test_audit_on_a_client_and_as_a_dask_dataframe(folder, client):
    table = kiv_audit.audit(str(folder), client=client, batch_size=3)
    assert table.schema == SCHEMA and table.num_rows == 4
    assert [(r["path"].rsplit("/", 1)[1], r["valid"]) for r in table.to_pylist()] == [
        ("checksum_data_byte.kiv", False), ("everything.kiv", True), ("version_2.kiv", False), ("worked.kiv", True)]
    frame = kiv_audit.audit_dataframe([str(folder)], batch_size=3)
    assert frame.npartitions == 2
    computed = frame.compute()
    assert list(computed.columns) == SCHEMA.names
    assert pa.Table.from_pandas(computed.reset_index(drop=True), schema=SCHEMA, preserve_index=False).equals(table)


def test_audit_without_a_client_starts_a_local_cluster(folder):
    table = kiv_audit.audit([str(folder / "worked.kiv")])
    assert table.column("valid").to_pylist() == [True]


def test_batch_size_must_be_positive(folder):
    with pytest.raises(ValueError, match="^batch_size must be at least 1$"):
        kiv_audit.audit(str(folder), batch_size=0)
