"""Long runs a user can trust: every object a row, outputs refused before any
work, interruption and resumption, failed batches as rows, the workers'
storage failure as one message, and progress that is never silent."""

import contextlib
import io
import json
import os
import shutil
import signal
import subprocess
import time

import pyarrow.parquet as pq
import pytest
from conftest import BIN, run_audit, verdict
from store import VECTORS

from kiv_audit import sources
from kiv_audit.batches import make_batches
from kiv_audit.engine import Inventory, StorageUnreadable, drive, run, run_batches, TableSink, assemble
from kiv_audit.progress import ProgressBar
from kiv_audit.sources import Listed, iter_sources


def rows_of(folder) -> dict:
    return {row["path"]: row for row in pq.read_table(folder).to_pylist()}


@pytest.fixture
def odd_store(tmp_path):
    """A valid container among entries that cannot be audited."""
    shutil.copy(VECTORS / "worked.kiv", tmp_path / "worked.kiv")
    (tmp_path / "loop").symlink_to("loop")
    (tmp_path / "ping").symlink_to("pong")
    (tmp_path / "pong").symlink_to("ping")
    os.mkfifo(tmp_path / "fifo")
    (tmp_path / "null").symlink_to("/dev/null")
    (tmp_path / "sub").mkdir()
    shutil.copy(VECTORS / "checksum_last_byte.kiv", tmp_path / "sub" / "flipped.kiv")
    return tmp_path


def test_every_entry_of_a_local_store_is_a_row(odd_store, scheduler, tmp_path_factory):
    out = tmp_path_factory.mktemp("odd") / "inventory"
    result = run_audit("--scheduler", scheduler, "--json", "--out", out, odd_store, timeout=120)
    assert result.returncode == 2, result.stderr
    loop = os.strerror(40)  # ELOOP
    assert {path.removeprefix(f"{odd_store}/"): (row["error"], row["error_kind"])
            for path, row in rows_of(out).items()} == {
        "worked.kiv": (None, None),
        "sub/flipped.kiv": ("Checksum validation failed", "ChecksumMismatch"),
        "loop": (loop, "io"), "ping": (loop, "io"), "pong": (loop, "io"),
        "fifo": ("not a regular file", "io"),
        "null": ("not a regular file", "io"),
    }
    summary = json.loads(result.stdout)
    assert (summary["objects"], summary["valid"], summary["invalid"], summary["damaged"],
            summary["unreadable"]) == (7, 1, 6, 1, 5)
    assert summary["error_kinds"] == {"ChecksumMismatch": 1, "io": 5}


def test_a_folder_that_cannot_be_read_is_a_row_and_the_walk_goes_on(odd_store, monkeypatch):
    # Root reads every folder whatever its mode, so the refusal is the system's
    # answer played back for one folder.
    real = os.scandir

    def scandir(path):
        if str(path).endswith("/sub"):
            raise PermissionError(13, os.strerror(13), path)
        return real(path)

    monkeypatch.setattr(sources.os, "scandir", scandir)
    listed = {item.path.removeprefix(f"{odd_store}/"): item.error for item in iter_sources([str(odd_store)])}
    assert listed["sub"] == "Permission denied" and listed["worked.kiv"] is None and "sub/flipped.kiv" not in listed


@pytest.mark.parametrize("out, cbom, refused", [
    ("missing/inventory.parquet", None, "missing/inventory.parquet: No such file or directory"),
    ("afile/dataset", None, "afile/dataset: Not a directory"),
    ("folder", "missing/cbom.json", "missing/cbom.json: No such file or directory"),
    ("inventory.parquet", "folder", "folder: Is a directory"),
])
def test_an_output_that_cannot_be_written_is_refused_before_any_work(out, cbom, refused, tmp_path):
    (tmp_path / "afile").write_text("")
    (tmp_path / "folder").mkdir()
    args = ["--out", tmp_path / out] + (["--cbom", tmp_path / cbom] if cbom else [])
    # The source is missing: a run that did any work would say so instead.
    result = run_audit("--scheduler", "tcp://127.0.0.1:9", *args, tmp_path / "no-such-source")
    assert (result.returncode, result.stdout, result.stderr) == (2, "", f"kiv-audit: {tmp_path}/{refused}\n")


def _wait_for_parts(folder, count, process, deadline=60.0):
    start = time.monotonic()
    while time.monotonic() - start < deadline and process.poll() is None:
        if folder.is_dir() and len(list(folder.glob("part-*.parquet"))) >= count:
            return
        time.sleep(0.02)
    raise AssertionError(f"no {count} parts in {folder} (exit {process.poll()})")


@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGKILL], ids=["interrupted", "client-killed"])
def test_a_run_stopped_midway_resumes_to_one_row_per_object(stop, small_store, scheduler, s3_options_args,
                                                            tmp_path):
    out = tmp_path / "inventory"
    args = ["--scheduler", scheduler, *s3_options_args, "--batch-size", "20", "--out", out, small_store.url]
    process = subprocess.Popen([BIN / "kiv-audit", *map(str, args)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    try:
        _wait_for_parts(out, 20, process)
        process.send_signal(stop)
        stdout, stderr = process.communicate(timeout=60)
    finally:
        process.kill()
    if stop == signal.SIGINT:
        assert (process.returncode, stdout) == (130, "")
        (line,) = stderr.splitlines()
        done = int(line.split()[3])
        assert line == f"kiv-audit: interrupted after {done} objects; rerun with --resume to continue"
        assert 0 < done < len(small_store.expected)
    else:
        assert process.returncode == -signal.SIGKILL
    time.sleep(1)  # a task that was running when the client went may still write its part
    kept = {part.name: part.stat().st_mtime_ns for part in out.glob("part-*.parquet")}
    resumed = run_audit(*args, "--resume", "--json", timeout=300)
    assert resumed.returncode == 1, resumed.stderr
    rows = pq.read_table(out).to_pylist()
    assert len(rows) == len(small_store.expected) == json.loads(resumed.stdout)["objects"]
    assert {row["path"]: verdict(row) for row in rows} == small_store.expected
    assert {name: (out / name).stat().st_mtime_ns for name in kept} == kept  # done once, not again


@pytest.fixture
def own_cluster(tmp_path):
    """Starts a scheduler and one worker of this test's own on 127.0.0.1 (the
    suite's cluster must outlive the test); each call a new pair, with its
    address and the scheduler's process. All are stopped at the end."""
    import socket

    started = []

    def start():
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        address = f"tcp://127.0.0.1:{port}"
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "start_new_session": True}
        scheduler = subprocess.Popen([BIN / "dask", "scheduler", "--host", "127.0.0.1", "--port", str(port),
                                      "--dashboard-address", "127.0.0.1:0"], **quiet)
        started.append(scheduler)
        for _ in range(300):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        started.append(subprocess.Popen(
            [BIN / "dask", "worker", address, "--host", "127.0.0.1", "--nworkers", "1", "--nthreads", "1",
             "--dashboard-address", "127.0.0.1:0", "--memory-limit", "0",
             "--local-directory", tmp_path / f"worker-{len(started)}"], **quiet))
        return address, scheduler

    yield start
    for process in started:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def test_a_killed_scheduler_then_resume_gives_one_row_per_object(own_cluster, small_store, s3_options_args,
                                                                 tmp_path):
    out = tmp_path / "inventory"
    address, scheduler = own_cluster()
    args = [*s3_options_args, "--batch-size", "20", "--out", out, small_store.url]
    process = subprocess.Popen([BIN / "kiv-audit", "--scheduler", address, *map(str, args)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        _wait_for_parts(out, 20, process)
        scheduler.kill()
        with contextlib.suppress(subprocess.TimeoutExpired):
            process.communicate(timeout=60)  # the command may wait on a scheduler that is gone
    finally:
        process.kill()
        process.wait()
    time.sleep(1)  # a task that was running when the scheduler went may still write its part
    kept = {part.name: part.stat().st_mtime_ns for part in out.glob("part-*.parquet")}
    assert 20 <= len(kept) < len(small_store.expected) // 20
    address, _ = own_cluster()
    resumed = run_audit("--scheduler", address, *args, "--resume", "--json", timeout=300)
    assert resumed.returncode == 1, resumed.stderr
    rows = pq.read_table(out).to_pylist()
    assert len(rows) == len(small_store.expected) == json.loads(resumed.stdout)["objects"]
    assert {row["path"]: verdict(row) for row in rows} == small_store.expected
    assert {name: (out / name).stat().st_mtime_ns for name in kept} == kept  # done once, not again


def test_a_batch_that_raises_on_every_try_becomes_error_rows(client, odd_store):
    listed = [item for item in iter_sources([str(odd_store)]) if item.path.endswith(".kiv")]
    batches = list(make_batches(listed, batch_size=1))
    batches[0]["protocol"] = "no-such-protocol"  # its worker cannot even open the file system
    inventory = assemble(run_batches(client, batches, retries=1))
    rows = {row["path"]: row for row in inventory.table.to_pylist()}
    failed = rows[batches[0]["paths"][0]]
    assert (failed["valid"], failed["error"], failed["error_kind"]) == (
        False, "audit failed after 2 tries: ValueError: Protocol not known: no-such-protocol", "io")
    assert verdict(rows[batches[1]["paths"][0]]) in ("OK", "Checksum validation failed")
    assert inventory.unreadable == 1


def test_workers_that_cannot_read_the_store_stop_the_run_with_one_message(client, small_store, storage_options):
    listed = list(iter_sources([f"{small_store.url}/golden"], storage_options))
    # The workers are sent to an address where nothing listens, as workers
    # without credentials are refused: every object fails alike.
    nowhere = {"endpoint_url": "http://127.0.0.1:9", "config_kwargs": {"retries": {"max_attempts": 1}}}
    with pytest.raises(StorageUnreadable) as raised:
        drive(client, make_batches(listed, 5, nowhere), TableSink(), retries=0)
    message = str(raised.value)
    assert message.startswith(f"the workers cannot read {small_store.url}/golden/")
    assert message.endswith("; give the workers credentials or pass --storage-option")
    assert "http://127.0.0.1:9" in message


class Clock:
    def __init__(self):
        self.now = 0.0

    def __call__(self):
        return self.now


def test_progress_off_a_terminal_is_a_line_every_interval():
    stream, clock = io.StringIO(), Clock()
    bar = ProgressBar(stream, clock=clock, log_interval=30)
    for second, done in ((10, 100), (29, 290), (30, 300), (45, 450), (61, 610)):
        clock.now = second
        bar(done, 1000, done * 1024, 1000 * 1024, second > 40, 3)
    bar.close()
    assert stream.getvalue() == ("kiv-audit: 300 objects, 300.0 KiB, 10 objects/s, 10.0 KiB/s, 3 errors\n"
                                 "kiv-audit: 610 objects, 610.0 KiB, 10 objects/s, 10.0 KiB/s, 3 errors\n")


class Terminal(io.StringIO):
    def isatty(self):
        return True


def test_the_bar_says_listing_until_the_total_is_known_then_gives_an_eta():
    stream, clock = Terminal(), Clock()
    bar = ProgressBar(stream, clock=clock)
    clock.now = 10
    bar(100, 400, 100, 400, False, 0)
    listing = stream.getvalue()
    clock.now = 20
    bar(200, 800, 200, 800, True, 0)
    final = stream.getvalue()[len(listing):]
    assert listing.startswith("\r[listing") and "100 objects done, 400 listed" in listing and "ETA" not in listing
    assert "200/800 objects" in final and final.rstrip().endswith("ETA 0:01:00")


def test_a_small_remote_store_gives_every_thread_four_batches():
    listed = [Listed("s3", f"b/{i}", f"s3://b/{i}", 10) for i in range(50)]
    assert [len(b["paths"]) for b in make_batches(listed, threads=2)] == [7] * 7 + [1]
    large = [Listed("s3", f"b/{i}", f"s3://b/{i}", 10) for i in range(9000)]
    assert {len(b["paths"]) for b in make_batches(large, threads=2)} == {1000}


def test_audit_writes_a_dataset_and_still_returns_the_table(odd_store, client, tmp_path):
    out = tmp_path / "inventory"
    table = run([str(odd_store / "sub"), str(odd_store / "worked.kiv")], client=client, batch_size=1,
                out=str(out))
    assert isinstance(table, Inventory) and table.table is None
    assert sorted(p.name for p in out.iterdir()) == ["part-00000000.parquet", "part-00000001.parquet"]
    assert table.summary["objects"] == 2 and pq.read_table(out).num_rows == 2


def test_ctrl_c_on_a_terminal_stops_a_local_cluster_with_one_line(tmp_path):
    # Ctrl-C reaches the whole foreground process group: the command and the
    # workers of its own cluster alike.
    store = tmp_path / "store"
    store.mkdir()
    blob = (VECTORS / "worked.kiv").read_bytes()
    for i in range(3000):
        (store / f"{i:04d}.kiv").write_bytes(blob)
    out = tmp_path / "inventory"
    process = subprocess.Popen([BIN / "kiv-audit", "--workers", "2", "--batch-size", "5", "--out", out, store],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        _wait_for_parts(out, 20, process)
        os.killpg(process.pid, signal.SIGINT)
        stdout, stderr = process.communicate(timeout=60)
    finally:
        process.kill()
    assert (process.returncode, stdout) == (130, "")
    assert len(stderr.splitlines()) == 1 and stderr.endswith(" objects; rerun with --resume to continue\n"), stderr


def test_a_relative_out_folder_is_the_command_s_not_the_workers(odd_store, scheduler, tmp_path):
    result = run_audit("--scheduler", scheduler, "--json", "--out", "inventory", odd_store / "sub", cwd=tmp_path)
    assert result.returncode == 1, result.stdout + result.stderr
    assert [row["error"] for row in pq.read_table(tmp_path / "inventory").to_pylist()] == [
        "Checksum validation failed"]


@pytest.mark.parametrize("sizes, runs", [
    ([30, 30, 30, 100, 5], [[0, 1], [2], [3], [4]]),   # an object over the limit is a run of its own
    ([64, 0, 0], [[0, 1, 2]]),
    ([], []),
])
def test_fetched_objects_are_verified_in_runs_of_bounded_bytes(sizes, runs):
    from kiv_audit.batches import _runs

    assert list(_runs(sizes, list(range(len(sizes))), 64)) == runs
