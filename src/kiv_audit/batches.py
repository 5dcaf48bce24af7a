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

import errno
import itertools
import json
import math
from typing import Any, Callable, Dict, Iterable, Iterator, List, Optional, Tuple

import fsspec
import kiv_binary_format
from fsspec.asyn import AsyncFileSystem
import pyarrow as pa
import pyarrow.compute as pc

from . import CONCURRENCY, LOCAL_BATCH_SIZE, REMOTE_BATCH_SIZE
from .algorithms import CLASSICAL_IDS
from .columns import COLUMN, FROM_LISTING, IO_KIND, SCHEMA, empty_row, to_table
from .credentials import resolve
from .dataset import Batch, Dataset
from .inspect_object import inspect_object, io_message
from .objects import RANGE_BYTES, RemoteObject, fetch_range, size_changed
from .sources import Listed, is_local
from .summary import of_table

# Bytes of fetched objects a worker thread holds at most before verifying them.
FETCHED_BYTES = 64 << 20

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
    protocol = None
    # The lists of the batch being filled, held apart: this loop runs once for
    # every object listed, in the one command that feeds all the workers.
    paths: List[str] = []
    sizes: List[Optional[int]] = []
    modified: List[Optional[int]] = []
    etags: List[Optional[str]] = []
    shown: Optional[List[str]] = None
    for item in listed:
        if batch is not None and (protocol != item.protocol or len(paths) >= limit):
            yield batch
            number += 1
            batch = None
        if batch is None:
            protocol = item.protocol
            local = is_local(protocol)
            limit = batch_size or (LOCAL_BATCH_SIZE if local else remote_size)
            batch = {"id": number, "protocol": protocol,
                     "storage_options": {} if local else dict(storage_options or {}),
                     "paths": [], "shown_as": None if local else [], "sizes": [], "modified": [], "etag": []}
            paths, sizes, modified, etags = batch["paths"], batch["sizes"], batch["modified"], batch["etag"]
            shown = batch["shown_as"]
        if item.error is not None:
            batch.setdefault("errors", {})[str(len(paths))] = item.error
        paths.append(item.path)
        sizes.append(item.size)
        modified.append(item.modified)
        etags.append(item.etag)
        if shown is not None:
            shown.append(item.shown_as)
    if batch is not None:
        yield batch


def _remote_opener(fs: Any) -> Callable[[str, int], RemoteObject]:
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
        out = dict(batch["out"], storage_options=resolve(batch["out"]["storage_options"], batch.get("options_name")))
        result["part"] = Dataset.from_spec(out).write_part(batch["id"], table, batch, summary)
    else:
        result["table"] = table
    return result


def failed_rows(batch: Batch, error: str) -> Any:
    """The rows of a batch that could not be audited: each object with `error`."""
    return _with_listing(to_table([error_row(name, size, error)
                                   for name, size in zip(batch["shown_as"] or batch["paths"], batch["sizes"])]), batch)


def _with_listing(table: Any, batch: Batch) -> Any:
    """`table` with the columns that come from the listing filled from `batch`,
    where the listing said (a local file listed unsized keeps what the reader
    found)."""
    for name in FROM_LISTING:
        if name in batch:
            field = SCHEMA.field(name)
            listed = pa.chunked_array([pa.array(batch[name], field.type)])
            table = table.set_column(COLUMN[name], field, pc.coalesce(listed, table[name]))
    return table


def error_row(name: str, size: int, error: str) -> List[Any]:
    """The row of an object that could not be audited, and why."""
    row = empty_row(name, size)
    row[COLUMN["error"]], row[COLUMN["error_kind"]] = error, IO_KIND
    return row


def _native_options(batch: Batch) -> Dict[str, Any]:
    limit = batch.get("max_metadata_length")
    return {} if limit is None else {"max_metadata_length": limit}


# Here rather than beside quantum_safe, so that the algorithms' table needs no pyarrow.
_CLASSICAL = pa.array(sorted(CLASSICAL_IDS), pa.uint16())


def quantum_safe_column(algorithm_ids: Any) -> Any:
    """algorithms.quantum_safe of each id of an Arrow column of them, null where the id is."""
    classical = pc.is_in(algorithm_ids, value_set=_CLASSICAL)
    return pc.if_else(pc.is_valid(algorithm_ids), pc.invert(classical), pa.scalar(None, pa.bool_()))


def _in_schema(found: Any) -> Any:
    """The table in the inventory's schema of a record batch of the module's
    columns (the same types): quantum_safe added, and the listing's columns
    left null for _with_listing."""
    names = found.schema.names
    columns = []
    for field in SCHEMA:
        if field.name in names:
            columns.append(found.column(field.name))
        elif field.name == "quantum_safe":
            columns.append(quantum_safe_column(found.column("algorithm_id")))
        else:
            columns.append(pa.nulls(found.num_rows, field.type))
    return pa.Table.from_arrays(columns, schema=SCHEMA)


def _verified_files(paths: List[str], sizes: List[int], batch: Batch) -> Any:
    """The rows of local files, verified in one call of the module (without
    the interpreter lock), its columns in Arrow's layout as they are."""
    return _in_schema(pa.record_batch(kiv_binary_format.verify_files(paths, sizes, arrow=True,
                                                                     **_native_options(batch))))


def _local_table(batch: Batch, shown: List[str]) -> Any:
    """Every row of a local batch; an entry the listing found cannot be
    audited is not opened, and is its error's row."""
    listed_errors: Dict[str, str] = batch.get("errors") or {}
    paths, sizes = batch["paths"], batch["sizes"]
    if not listed_errors:
        table = _verified_files(paths, sizes, batch)
    else:
        failed = sorted(int(key) for key in listed_errors)
        kept = [i for i in range(len(paths)) if str(i) not in listed_errors]
        errors = to_table([error_row(paths[i], sizes[i], listed_errors[str(i)]) for i in failed])
        verified = _verified_files([paths[i] for i in kept], [sizes[i] for i in kept], batch)
        table = _in_listing_order([(kept, verified), (failed, errors)], len(paths))
    if shown is paths:  # the module's path column holds them already
        return table
    return table.set_column(COLUMN["path"], SCHEMA.field("path"), pa.array(shown, pa.string()))


def _in_listing_order(pieces: List[Tuple[List[int], Any]], count: int) -> Any:
    """One table of `count` rows from (row numbers, table of their rows)
    pieces that hold each row number once: each row in its listing's place."""
    place = [0] * count
    position = 0
    for indices, _ in pieces:
        for index in indices:
            place[index] = position
            position += 1
    return pa.concat_tables([table for _, table in pieces]).take(pa.array(place, pa.int64()))


def _whole(data: Any, size: int) -> bytes:
    """An object's bytes as fetched with one byte past its listed size asked
    for (so that one that grew shows it, as one that shrank does), or the
    failure of fetching them: raised."""
    if isinstance(data, OSError) and data.errno == errno.EINVAL:
        data = b""  # a range past the end of an object that is empty now
    if isinstance(data, BaseException):
        raise data
    if len(data) != size:
        raise size_changed()
    return bytes(data)


def _fetch_all(fs: Any, paths: List[str], sizes: List[int], concurrency: int) -> List[Any]:
    """The whole of each object (or its failure): with up to `concurrency`
    requests in flight on a file system that can (s3fs, gcsfs, adlfs), else
    one after another."""
    if isinstance(fs, AsyncFileSystem) and len(paths) > 1:
        fetched: List[Any] = fs.cat_ranges(paths, [0] * len(paths), [size + 1 for size in sizes],
                                           batch_size=concurrency, on_error="return")
        return fetched
    results: List[Any] = []
    for path, size in zip(paths, sizes):
        try:
            results.append(fetch_range(fs, path, 0, size + 1))
        except Exception as exc:  # noqa: BLE001  the object's row says what it was
            results.append(exc)
    return results


def _runs(sizes: List[int], indices: List[int], limit: int) -> Iterator[List[int]]:
    """`indices` cut into runs whose objects add up to at most `limit` bytes
    (a run holds one object at least)."""
    run: List[int] = []
    held = 0
    for index in indices:
        if run and held + sizes[index] > limit:
            yield run
            run, held = [], 0
        run.append(index)
        held += sizes[index]
    if run:
        yield run


def _remote_table(batch: Batch, shown: List[str]) -> Any:
    """The rows of a remote batch. Small objects are fetched whole, many
    requests in flight, and verified in memory by the module, one call for
    each run of them of up to FETCHED_BYTES, so that a worker holds no more
    than that; a large one is read in ranges by the streaming reader."""
    fs = fsspec.filesystem(batch["protocol"], **resolve(batch["storage_options"], batch.get("options_name")))
    opener = _remote_opener(fs)
    paths, sizes = batch["paths"], batch["sizes"]
    concurrency = batch.get("concurrency") or CONCURRENCY
    # The few rows made one at a time (large objects, failed fetches), and
    # the tables of the runs verified in memory, each with its row numbers.
    single: List[int] = []
    rows: List[List[Any]] = []
    pieces: List[Tuple[List[int], Any]] = []
    small = []
    for index, size in enumerate(sizes):
        if size > RANGE_BYTES:
            single.append(index)
            rows.append(inspect_object(opener, paths[index], shown[index], size, batch.get("max_metadata_length"))[0])
        else:
            small.append(index)
    for run in _runs(sizes, small, FETCHED_BYTES):
        buffers: List[bytes] = []
        fetched: List[int] = []   # the row each buffer belongs to
        arrived = _fetch_all(fs, [paths[i] for i in run], [sizes[i] for i in run], concurrency)
        for index, data in zip(run, arrived):
            try:
                buffers.append(_whole(data, sizes[index]))
            except Exception as exc:  # noqa: BLE001
                single.append(index)
                rows.append(error_row(shown[index], sizes[index], io_message(exc)))
                continue
            fetched.append(index)
        if buffers:
            verified = _in_schema(pa.record_batch(kiv_binary_format.verify_buffers(buffers, arrow=True,
                                                                                  **_native_options(batch))))
            names = pa.array([shown[index] for index in fetched], pa.string())
            pieces.append((fetched, verified.set_column(COLUMN["path"], SCHEMA.field("path"), names)))
        del buffers, arrived
    return _in_listing_order([(single, to_table(rows)), *pieces], len(paths))


def audit_batch(batch: Batch) -> Dict[str, Any]:
    """Verifies every object of a batch: {"id", "table", "unreadable"}."""
    shown = batch["shown_as"] or batch["paths"]
    if is_local(batch["protocol"]):
        table = _local_table(batch, shown)
    else:
        table = _remote_table(batch, shown)
    table = _with_listing(table, batch)
    unreadable = pc.indices_nonzero(pc.fill_null(pc.equal(table["error_kind"], IO_KIND), False))
    return {"id": batch["id"], "table": table, "unreadable": unreadable.to_pylist()}
