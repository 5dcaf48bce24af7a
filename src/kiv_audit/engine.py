"""Runs the batches on a Dask cluster and assembles one table from their results.

Batches are submitted as the listing produces them, a window at a time, so
that workers start while a large store is still being listed and the
scheduler holds a few tasks per worker thread rather than one per batch of a
store of millions. Results are kept by batch number: a batch that Dask ran
again after its worker died still counts once. The table is sorted by path,
so the same store gives the same table whatever order batches finished in.
"""

import logging
import os
import uuid
from contextlib import contextmanager
from typing import Callable, NamedTuple, Optional

import pyarrow as pa
import pyarrow.compute as pc

from .batches import audit_encoded, encode, make_batches
from .columns import SCHEMA
from .sources import iter_sources

# Tasks in flight per worker thread: enough to keep every thread busy while
# results travel back, few enough that the scheduler's state stays small.
TASKS_PER_THREAD = 4


class BatchFailed(Exception):
    """A batch could not be run (for instance, its workers kept dying)."""


class Inventory(NamedTuple):
    table: pa.Table     # one row per object, sorted by path
    unreadable: int     # rows of objects that could not be read (an I/O failure)


Progress = Callable[[int, int, int, int], None]  # objects done, objects, bytes done, bytes


# Dask starts workers with glibc's MALLOC_TRIM_THRESHOLD_ at 64 KiB, which
# also pins the size above which malloc maps fresh pages for each allocation
# to 128 KiB: a reader's buffer of a megabyte then costs two system calls and
# its page faults for every object, which more than doubles the time of a
# small one. The workers of the audit's own cluster keep such buffers in the
# heap instead, and return memory to the system beyond 32 MiB of free heap.
WORKER_ENVIRONMENT = {"MALLOC_TRIM_THRESHOLD_": 32 << 20, "MALLOC_MMAP_THRESHOLD_": 16 << 20}


@contextmanager
def local_client(workers: Optional[int] = None):
    """A client of a new cluster of worker processes on this machine, one thread
    each; by default one per core this process may run on."""
    import dask
    from distributed import Client, LocalCluster

    environment = {f"distributed.nanny.pre-spawn-environ.{k}": v for k, v in WORKER_ENVIRONMENT.items()}
    with dask.config.set(environment):
        cluster = LocalCluster(n_workers=workers or len(os.sched_getaffinity(0)), threads_per_worker=1,
                               processes=True, host="127.0.0.1", dashboard_address="127.0.0.1:0",
                               silence_logs=logging.ERROR)
    try:
        with Client(cluster) as client:
            yield client
    finally:
        cluster.close()


def run_batches(client, batches, progress: Optional[Progress] = None) -> list:
    """Runs every batch of the iterable `batches` on `client`; returns their results.

    `progress(done, listed, done_bytes, listed_bytes)` is called as batches
    finish; the totals are those listed so far and grow until listing ends.
    """
    from distributed import as_completed

    listed = listed_bytes = done = done_bytes = 0
    window = TASKS_PER_THREAD * (sum(client.nthreads().values()) or 1)
    run_id = uuid.uuid4().hex
    pending = iter(batches)
    flow = as_completed()
    sizes = {}      # objects and bytes of each batch in flight, by number
    results = {}    # by batch number

    def submit_next() -> bool:
        nonlocal listed, listed_bytes
        batch = next(pending, None)
        if batch is None:
            return False
        sizes[batch["id"]] = (len(batch["paths"]), sum(batch["sizes"]))
        listed += len(batch["paths"])
        listed_bytes += sizes[batch["id"]][1]
        flow.add(client.submit(audit_encoded, encode(batch), key=f"kiv-audit-{run_id}-{batch['id']}", pure=False))
        return True

    while flow.count() < window and submit_next():
        pass
    if progress:
        progress(0, listed, 0, listed_bytes)
    # Results are fetched a group at a time: each fetch is a round trip to
    # the client's event loop, which costs more than a small batch's rows.
    for finished in flow.batches():
        try:
            arrived = client.gather(finished)
        except Exception as exc:
            failed = next(f for f in finished if f.status != "finished")
            raise BatchFailed(f"batch {failed.key.rsplit('-', 1)[1]} failed: {exc}") from None
        for result in arrived:
            number = result["id"]
            if number not in results:
                results[number] = result
                objects, size = sizes.pop(number)
                done += objects
                done_bytes += size
            submit_next()
        del finished
        if progress:
            progress(done, listed, done_bytes, listed_bytes)
    return [results[number] for number in sorted(results)]


def assemble(results: list) -> Inventory:
    tables = [r["table"] for r in results]
    table = pa.concat_tables(tables) if tables else SCHEMA.empty_table()
    table = table.take(pc.sort_indices(table, sort_keys=[("path", "ascending")]))
    return Inventory(table, sum(len(r["unreadable"]) for r in results))


def run(sources, *, client=None, workers: Optional[int] = None, batch_size: Optional[int] = None,
        storage_options: Optional[dict] = None, progress: Optional[Progress] = None) -> Inventory:
    """Lists the sources and audits every object; see kiv_audit.audit."""
    if batch_size is not None and batch_size < 1:
        raise ValueError("batch_size must be at least 1")
    batches = make_batches(iter_sources(sources, storage_options), batch_size, storage_options)
    if client is not None:
        return assemble(run_batches(client, batches, progress))
    with local_client(workers) as own:
        return assemble(run_batches(own, batches, progress))
