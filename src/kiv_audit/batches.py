"""Batches of objects: how the audit's work is cut into tasks, and the task itself.

A graph of one task per object is too slow at millions of objects, so each
task verifies a batch of them. A batch is a dict of plain values (the file
system's protocol and options, the paths and their listed sizes) and its
result is an Arrow table of rows plus the row numbers of the objects that
could not be read: nothing else crosses a process boundary.
"""

import fsspec

from .columns import to_table
from .inspect_object import inspect_object
from .objects import LocalFile, RemoteObject
from .sources import is_local

def make_batches(listed, batch_size: int, storage_options=None):
    """Cuts a listing into batches of at most `batch_size` objects of one file
    system, numbered from 0, each as soon as it is full."""
    batch = None
    number = 0
    for item in listed:
        if batch is not None and (batch["protocol"] != item.protocol or len(batch["paths"]) >= batch_size):
            yield batch
            number += 1
            batch = None
        if batch is None:
            local = is_local(item.protocol)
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
