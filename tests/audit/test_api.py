"""The Python API the command is built on."""

import shutil

import pyarrow as pa
import pyarrow.parquet as pq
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


def test_audit_runs_on_the_current_client_and_writes_out(folder, client, monkeypatch, tmp_path_factory):
    from kiv_audit import engine

    def no_new_cluster(*args, **kwargs):
        raise AssertionError("a cluster was started although a client is current")

    monkeypatch.setattr(engine, "local_client", no_new_cluster)
    tmp_path = tmp_path_factory.mktemp("outputs")
    for out in (tmp_path / "inventory", tmp_path / "inventory.parquet"):
        table = kiv_audit.audit(str(folder), batch_size=3, out=str(out))
        assert table.equals(kiv_audit.audit(str(folder), batch_size=3))
        assert pq.read_table(out).num_rows == 4
    assert sorted(p.name for p in (tmp_path / "inventory").iterdir()) == [
        "part-00000000.parquet", "part-00000001.parquet"]


def test_every_registered_algorithm_has_a_profile_and_an_unknown_one_does_not_stop_the_cbom():
    from kiv_binary_format import Algorithm

    from kiv_audit.algorithms import PROFILES, UNPROFILED
    from kiv_audit.cbom import cbom
    from kiv_audit.summary import empty

    assert set(PROFILES) == {algorithm.id for algorithm in Algorithm.all()}
    summary = empty()
    summary["algorithms"] = [[0x0701, "ML-KEM-768", 2, 2, 200], [0x7777, "(unregistered)", 1, 0, 50]]
    components = {c["name"]: c["cryptoProperties"]["algorithmProperties"] for c in cbom(summary, "0")["components"]}
    assert components == {"ML-KEM-768": {"primitive": "kem", "parameterSetIdentifier": "768",
                                         "nistQuantumSecurityLevel": 3},
                          "(unregistered)": {"primitive": UNPROFILED.primitive}}
