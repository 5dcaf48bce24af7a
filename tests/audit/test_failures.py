"""Failures during a run: a worker killed, objects deleted, changed or made
unreadable while the audit reads the store."""

import json
import os
import shutil
import signal

import pytest
from conftest import BUCKET, run_audit, verdict

from kiv_audit.batches import audit_batch, make_batches
from kiv_audit.engine import assemble, run, run_batches
from kiv_audit.sources import iter_sources


def rows_by_path(table) -> dict:
    return {row["path"]: row for row in table.to_pylist()}


def test_a_worker_killed_mid_run_gives_the_same_table(client, small_store, storage_options):
    reference = run([small_store.url], client=client, batch_size=50, storage_options=storage_options)
    pids = sorted(client.run(os.getpid).values())
    killed = []

    def kill_one_worker(done, *_):
        if done and not killed:
            os.kill(pids[0], signal.SIGKILL)
            killed.append(done)

    try:
        again = run([small_store.url], client=client, batch_size=50, storage_options=storage_options,
                    progress=kill_one_worker)
    finally:
        client.wait_for_workers(2, timeout=60)
    assert killed and killed[0] < reference.table.num_rows
    assert again.table.equals(reference.table)
    assert again.unreadable == reference.unreadable == 0
    assert {row["path"]: verdict(row) for row in again.table.to_pylist()} == small_store.expected


def test_objects_deleted_or_resized_on_s3_during_the_run(client, small_store, s3, storage_options):
    prefix = f"{BUCKET}/changing"
    valid = sorted(url for url, text in small_store.expected.items() if text == "OK")[:300]
    s3.pipe({f"{prefix}/{i:03d}.kiv": (small_store.mirror / url.split("/store/")[1]).read_bytes()
             for i, url in enumerate(valid)})
    deleted, shrunk, grown = (f"{prefix}/{n}.kiv" for n in (299, 298, 297))
    # Listed first, as a run lists them; then changed before the workers read
    # them (a change timed by progress would race the workers' speed).
    batches = list(make_batches(iter_sources([f"s3://{prefix}"], storage_options), 10, storage_options))
    s3.rm(deleted)
    s3.pipe(shrunk, s3.cat(shrunk)[:-1])
    s3.pipe(grown, s3.cat(grown) + b"\0")
    inventory = assemble(run_batches(client, batches))
    rows = rows_by_path(inventory.table)
    assert len(rows) == 300
    assert inventory.unreadable == 3
    assert {path: (row["error"], row["algorithm_id"], row["checksum"])
            for path, row in rows.items() if not row["valid"]} == {
        f"s3://{deleted}": ("No such file or directory", None, None),
        f"s3://{shrunk}": ("file changed size while being read", None, None),
        f"s3://{grown}": ("file changed size while being read", None, None),
    }


@pytest.fixture
def local_store(small_store, tmp_path):
    """120 valid containers in a local folder that the workers (on this machine) read."""
    valid = sorted(url for url, text in small_store.expected.items() if text == "OK")[:120]
    for i, url in enumerate(valid):
        shutil.copy(small_store.mirror / url.split("/store/")[1], tmp_path / f"{i:03d}.kiv")
    return tmp_path


def test_local_files_deleted_resized_or_unreadable_after_listing(local_store):
    # A local folder is listed while its first batches run, so the change is
    # made between listing and reading here, where a worker would meet it.
    listed = list(iter_sources([str(local_store)]))
    gone, shorter, longer, folder = (local_store / name for name in ("119.kiv", "118.kiv", "116.kiv", "117.kiv"))
    gone.unlink()
    shorter.write_bytes(shorter.read_bytes()[:-1])
    longer.write_bytes(longer.read_bytes() + b"\0")
    folder.unlink()
    folder.mkdir()  # a name that no longer opens as a file
    (batch,) = make_batches(listed, batch_size=len(listed))
    result = audit_batch(batch)
    rows = rows_by_path(result["table"])
    assert len(rows) == 120 and len(result["unreadable"]) == 4
    assert {path: row["error"] for path, row in rows.items() if not row["valid"]} == {
        str(gone): "No such file or directory",
        str(shorter): "file changed size while being read",
        str(longer): "file changed size while being read",
        str(folder): "Is a directory",
    }


def test_an_unreadable_object_sets_exit_status_2(scheduler, local_store):
    (local_store / "000.kiv").unlink()
    (local_store / "000.kiv").symlink_to(local_store / "nowhere")
    (local_store / "001.kiv").unlink()
    (local_store / "001.kiv").symlink_to(local_store / "002.kiv")
    result = run_audit("--scheduler", scheduler, "--json", local_store)
    assert result.returncode == 2, result.stderr
    summary = json.loads(result.stdout)
    assert (summary["objects"], summary["valid"], summary["unreadable"]) == (120, 119, 1)
    assert summary["first_failures"] == [{"path": str(local_store / "000.kiv"), "error": "No such file or directory"}]
