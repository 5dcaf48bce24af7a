"""Large objects: verdicts equal kiv verify's, and worker memory stays bounded."""

import pytest
from conftest import BUCKET, kiv_verify, verdict

import store
from kiv_audit.engine import run

PAYLOAD = 256 << 20
# A worker's resident memory may grow by this much while it verifies a
# 256 MiB object: its read-ahead buffer, the reader's buffer and Arrow's
# pools, far from the object's size.
PEAK_GROWTH_LIMIT = 64 << 20


@pytest.fixture(scope="module")
def large_store(s3, tmp_path_factory):
    folder = tmp_path_factory.mktemp("large")
    files = {"valid.kiv": None, "flipped.kiv": PAYLOAD // 2}
    for name, flip_at in files.items():
        store.write_large(folder / name, PAYLOAD, flip_at=flip_at)
        s3.put_file(str(folder / name), f"{BUCKET}/large/{name}")
    verdicts = kiv_verify(folder / name for name in files)
    expected = {f"s3://{BUCKET}/large/{name}": verdicts[str(folder / name)] for name in files}
    for name in files:
        (folder / name).unlink()
    return expected


def test_large_objects_verified_in_bounded_worker_memory(client, large_store, storage_options):
    # Defined here, so that Dask sends the functions to the workers by value.
    def peak_rss():
        with open("/proc/self/status") as status:
            fields = dict(line.split(":", 1) for line in status)
        return int(fields["VmHWM"].split()[0]) * 1024

    def reset_peak_rss():
        """Resets this process's peak resident size to its current one; returns that."""
        with open("/proc/self/clear_refs", "w") as control:
            control.write("5")
        return peak_rss()

    before = client.run(reset_peak_rss)
    inventory = run([f"s3://{BUCKET}/large"], client=client, batch_size=1, storage_options=storage_options)
    after = client.run(peak_rss)
    rows = inventory.table.to_pylist()
    assert {row["path"]: verdict(row) for row in rows} == large_store
    assert [row["canonical"] for row in rows] == [True, True]  # both as written; one payload damaged
    assert sorted(large_store.values()) == ["Checksum validation failed", "OK"]
    growth = {worker: after[worker] - before[worker] for worker in before}
    assert max(growth.values()) < PEAK_GROWTH_LIMIT, growth
