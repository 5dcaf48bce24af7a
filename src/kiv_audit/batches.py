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

import json

import fsspec

from . import LOCAL_BATCH_SIZE, REMOTE_BATCH_SIZE
from .columns import to_table
from .inspect_object import inspect_object
from .objects import LocalFile, RemoteObject
from .sources import is_local

def make_batches(listed, batch_size=None, storage_options=None):
    """Cuts a listing into batches of at most `batch_size` objects of one file
    system (by default LOCAL_BATCH_SIZE or REMOTE_BATCH_SIZE), numbered from 0,
    each as soon as it is full."""
    batch = None
    number = 0
    limit = 0
    for item in listed:
        if batch is not None and (batch["protocol"] != item.protocol or len(batch["paths"]) >= limit):
            yield batch
            number += 1
            batch = None
        if batch is None:
            local = is_local(item.protocol)
            limit = batch_size or (LOCAL_BATCH_SIZE if local else REMOTE_BATCH_SIZE)
            batch = {"id": number, "protocol": item.protocol,
                     "storage_options": {} if local else dict(storage_options or {}),
                     "paths": [], "shown_as": None if local else [], "sizes": []}
        batch["paths"].append(item.path)
        batch["sizes"].append(item.size)
        if batch["shown_as"] is not None:
            batch["shown_as"].append(item.shown_as)
    if batch is not None:
        yield batch


def _local_opener(path, size):
    return LocalFile(path)


def _remote_opener(protocol: str, storage_options: dict):
    fs = fsspec.filesystem(protocol, **storage_options)
    return lambda path, size: RemoteObject(fs, path, size)


def encode(batch: dict) -> bytes:
    return json.dumps(batch).encode()


def audit_encoded(data: bytes) -> dict:
    """audit_batch of an encoded batch."""
    return audit_batch(json.loads(data))


def audit_batch(batch: dict) -> dict:
    """Verifies every object of a batch: {"id", "table", "unreadable"}."""
    if is_local(batch["protocol"]):
        opener = _local_opener
    else:
        opener = _remote_opener(batch["protocol"], batch["storage_options"])
    shown = batch["shown_as"] or batch["paths"]
    rows = []
    unreadable = []
    for index, (path, name, size) in enumerate(zip(batch["paths"], shown, batch["sizes"])):
        row, readable = inspect_object(opener, path, name, size)
        rows.append(row)
        if not readable:
            unreadable.append(index)
    return {"id": batch["id"], "table": to_table(rows), "unreadable": unreadable}
