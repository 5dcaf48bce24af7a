"""Runs the batches on a Dask cluster and assembles one table from their results.

Batches are submitted a window at a time, so the scheduler holds a few tasks
per worker thread rather than one per batch of a store of millions. Results
are kept by batch number: a batch that Dask ran again after its worker died
still counts once, and the table comes out in listing order whatever order
the batches finished in.
"""

import logging
import os
import uuid
from contextlib import contextmanager
from typing import Callable, NamedTuple, Optional

import pyarrow as pa

from .batches import DEFAULT_BATCH_SIZE, audit_batch, make_batches
from .columns import SCHEMA
from .sources import list_sources

# Tasks in flight per worker thread: enough to keep every thread busy while
# results travel back, few enough that the scheduler's state stays small.
TASKS_PER_THREAD = 4


class BatchFailed(Exception):
    """A batch could not be run (for instance, its workers kept dying)."""


class Inventory(NamedTuple):
    table: pa.Table     # one row per object, in listing order
    unreadable: int     # rows of objects that could not be read (an I/O failure)


Progress = Callable[[int, int, int, int], None]  # objects done, objects, bytes done, bytes


@contextmanager
def local_client(workers: Optional[int] = None):
    """A client of a new cluster of worker processes on this machine, one thread each."""
    from distributed import Client, LocalCluster

    cluster = LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1,
                           processes=True, host="127.0.0.1", dashboard_address=None,
                           silence_logs=logging.ERROR)
    try:
        with Client(cluster) as client:
            yield client
    finally:
        cluster.close()


def run_batches(client, batches: list, progress: Optional[Progress] = None) -> tuple:
    """Runs every batch on `client`; returns the results, indexed by batch number."""
    from distributed import as_completed

    total_objects = sum(len(b["paths"]) for b in batches)
    total_bytes = sum(sum(b["sizes"]) for b in batches)
    done_objects = done_bytes = 0
    if progress:
        progress(0, total_objects, 0, total_bytes)
    threads = sum(client.nthreads().values()) or 1
    run = uuid.uuid4().hex
    pending = iter(batches)
    results = [None] * len(batches)

    def submit(batch):
        return client.submit(audit_batch, batch, key=f"kiv-audit-{run}-{batch['id']}", pure=False)

    flow = as_completed([submit(b) for _, b in zip(range(TASKS_PER_THREAD * threads), pending)])
    for future in flow:
        try:
            result = future.result()
        except Exception as exc:
            raise BatchFailed(f"batch {future.key.rsplit('-', 1)[1]} failed: {exc}") from None
        future.release()
        number = result["id"]
        if results[number] is None:
            results[number] = result
            batch = batches[number]
            done_objects += len(batch["paths"])
            done_bytes += sum(batch["sizes"])
            if progress:
                progress(done_objects, total_objects, done_bytes, total_bytes)
        following = next(pending, None)
        if following is not None:
            flow.add(submit(following))
    return results


def assemble(results: list) -> Inventory:
    tables = [r["table"] for r in results]
    table = pa.concat_tables(tables) if tables else SCHEMA.empty_table()
    return Inventory(table, sum(len(r["unreadable"]) for r in results))


def run(sources, *, client=None, workers: Optional[int] = None, batch_size: int = DEFAULT_BATCH_SIZE,
        storage_options: Optional[dict] = None, progress: Optional[Progress] = None) -> Inventory:
    """Lists the sources and audits every object; see kiv_audit.audit."""
    if batch_size < 1:
        raise ValueError("batch_size must be at least 1")
    batches = make_batches(list_sources(sources, storage_options), batch_size, storage_options)
    if client is not None:
        return assemble(run_batches(client, batches, progress))
    with local_client(workers) as own:
        return assemble(run_batches(own, batches, progress))
