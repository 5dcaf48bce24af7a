"""Batches of objects: how the audit's work is cut into tasks, and the task itself.

A graph of one task per object is too slow at millions of objects, so each
task verifies a batch of them. A batch is a dict of plain values (the file
system's protocol and options, the paths and their listed sizes) and its
result is an Arrow table of rows plus the row numbers of the objects that
could not be read: nothing else crosses a process boundary. A batch travels
to its worker as one JSON text: Dask looks into every element of a task's
arguments for other tasks' results, which for a thousand paths costs more
than verifying them.
"""

import itertools
import json
import math
from typing import Any, Callable, Dict, Iterable, Iterator, List, Optional, Tuple

import fsspec

from . import LOCAL_BATCH_SIZE, REMOTE_BATCH_SIZE
from .columns import IO_KIND, empty_row, to_table, COLUMN
from .dataset import Batch, Dataset
from .inspect_object import inspect_object
from .objects import LocalFile, RemoteObject
from .sources import Listed, is_local
from .summary import of_table

# Batches per worker thread that a small remote store is cut into, so that
# every thread has work until the end and a slow batch does not hold the run.
BATCHES_PER_THREAD = 4
# The most objects looked at before the remote batch size is chosen: a
# store listed past this is large enough for REMOTE_BATCH_SIZE.
LOOKAHEAD_LIMIT = 100_000


def _remote_size(listed: Iterable[Listed], threads: int) -> Tuple[Iterator[Listed], int]:
    """The listing (a new iterator over the same objects) and the batch size of
    its remote objects: REMOTE_BATCH_SIZE, or less for a store so small that it
    would give fewer than BATCHES_PER_THREAD batches to each thread."""
    wanted = BATCHES_PER_THREAD * threads
    listed = iter(listed)
    ahead = list(itertools.islice(listed, min(wanted * REMOTE_BATCH_SIZE, LOOKAHEAD_LIMIT)))
    size = REMOTE_BATCH_SIZE
    if len(ahead) < wanted * REMOTE_BATCH_SIZE and len(ahead) < LOOKAHEAD_LIMIT:  # the whole listing
        remote = sum(not is_local(item.protocol) for item in ahead)
        size = max(1, min(REMOTE_BATCH_SIZE, math.ceil(remote / wanted)))
    return itertools.chain(ahead, listed), size


def make_batches(listed: Iterable[Listed], batch_size: Optional[int] = None,
                 storage_options: Optional[Dict[str, Any]] = None, threads: Optional[int] = None) -> Iterator[Batch]:
    """Cuts a listing into batches of at most `batch_size` objects of one file
    system (by default LOCAL_BATCH_SIZE, or REMOTE_BATCH_SIZE made smaller for
    a small store when `threads`, the cluster's worker threads, is given),
    numbered from 0, each as soon as it is full."""
    remote_size = REMOTE_BATCH_SIZE
    if batch_size is None and threads:
        listed, remote_size = _remote_size(listed, threads)
    batch: Optional[Batch] = None
    number = 0
    limit = 0
    for item in listed:
        if batch is not None and (batch["protocol"] != item.protocol or len(batch["paths"]) >= limit):
            yield batch
            number += 1
            batch = None
        if batch is None:
            local = is_local(item.protocol)
            limit = batch_size or (LOCAL_BATCH_SIZE if local else remote_size)
            batch = {"id": number, "protocol": item.protocol,
                     "storage_options": {} if local else dict(storage_options or {}),
                     "paths": [], "shown_as": None if local else [], "sizes": []}
        if item.error is not None:
            batch.setdefault("errors", {})[str(len(batch["paths"]))] = item.error
        batch["paths"].append(item.path)
        batch["sizes"].append(item.size)
        if batch["shown_as"] is not None:
            batch["shown_as"].append(item.shown_as)
    if batch is not None:
        yield batch


def _local_opener(path: str, size: int) -> LocalFile:
    return LocalFile(path)


def _remote_opener(protocol: str, storage_options: Dict[str, Any]) -> Callable[[str, int], RemoteObject]:
    fs = fsspec.filesystem(protocol, **storage_options)
    return lambda path, size: RemoteObject(fs, path, size)


def encode(batch: Batch) -> bytes:
    return json.dumps(batch).encode()


def audit_encoded(data: bytes) -> Dict[str, Any]:
    """audit_batch of an encoded batch."""
    return audit_batch(json.loads(data))


def run_encoded(data: bytes) -> Dict[str, Any]:
    """The task of one batch: {"id", "summary"} and either "part", the name of
    the part it wrote to the batch's "out" dataset, or "table", its rows."""
    batch = json.loads(data)
    table = audit_batch(batch)["table"]
    return finish_batch(batch, table)


def finish_batch(batch: Batch, table: Any) -> Dict[str, Any]:
    summary = of_table(table)
    result: Dict[str, Any] = {"id": batch["id"], "summary": summary}
    if batch.get("out"):
        result["part"] = Dataset.from_spec(batch["out"]).write_part(batch["id"], table, batch, summary)
    else:
        result["table"] = table
    return result


def failed_rows(batch: Batch, error: str) -> Any:
    """The rows of a batch that could not be audited: each object with `error`."""
    return to_table([error_row(name, size, error) for name, size in zip(batch["shown_as"] or batch["paths"],
                                                                          batch["sizes"])])


def error_row(name: str, size: int, error: str) -> List[Any]:
    """The row of an object that could not be audited, and why."""
    row = empty_row(name, size)
    row[COLUMN["error"]], row[COLUMN["error_kind"]] = error, IO_KIND
    return row


def audit_batch(batch: Batch) -> Dict[str, Any]:
    """Verifies every object of a batch: {"id", "table", "unreadable"}."""
    if is_local(batch["protocol"]):
        opener: Callable[[str, int], Any] = _local_opener
    else:
        opener = _remote_opener(batch["protocol"], batch["storage_options"])
    shown = batch["shown_as"] or batch["paths"]
    listed_errors = batch.get("errors") or {}
    rows: List[List[Any]] = []
    unreadable: List[int] = []
    for index, (path, name, size) in enumerate(zip(batch["paths"], shown, batch["sizes"])):
        error = listed_errors.get(str(index))
        if error is not None:
            row, readable = error_row(name, size, error), False
        else:
            row, readable = inspect_object(opener, path, name, size)
        rows.append(row)
        if not readable:
            unreadable.append(index)
    return {"id": batch["id"], "table": to_table(rows), "unreadable": unreadable}
