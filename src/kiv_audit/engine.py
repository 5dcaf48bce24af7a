"""Runs the batches on a Dask cluster and adds up what they report.

Batches are submitted as the listing produces them, a window at a time, so
that workers start while a large store is still being listed and the
scheduler holds a few tasks per worker thread rather than one per batch of a
store of millions. Each task returns its batch's summary and either writes
its rows as a part of an inventory dataset itself or hands them back; the
client keeps the rows only when asked for a table, spools them to a scratch
folder for an inventory file, and otherwise holds no more than the batches
in flight. Results count by batch number: a batch that Dask ran again after
its worker died still counts once. A batch that raises on every try becomes
one error row per object, and the run goes on.
"""

import logging
import os
import shutil
import tempfile
import uuid
from contextlib import contextmanager
from typing import Any, Callable, Dict, Iterable, Iterator, List, NamedTuple, Optional, Tuple

import pyarrow as pa
import pyarrow.compute as pc

from . import RETRIES
from .batches import encode, failed_rows, finish_batch, make_batches, run_encoded
from .columns import SCHEMA
from .dataset import PART_NAME, Dataset, copy_parts
from .output import write_file
from .sources import Listed, is_local, iter_sources
from .since import Previous
from .split_listing import SplitListing
from .summary import Summary, combine, of_table

# Tasks in flight per worker thread: enough to keep every thread busy while
# results travel back, few enough that the scheduler's state stays small.
TASKS_PER_THREAD = 4

# Texts of a failure that is one object's own, not the storage's as a whole.
OWN_FAILURES = frozenset({"No such file or directory", "Is a directory", "file changed size while being read"})


class BatchFailed(Exception):
    """A batch could not be run (for instance, its workers kept dying)."""


class Interrupted(Exception):
    """The run was interrupted (Ctrl-C) after `done` objects."""

    def __init__(self, done: int):
        super().__init__(f"interrupted after {done:,} objects")
        self.done = done


class StorageUnreadable(Exception):
    """Every object of the first batch failed with one storage error: the workers cannot read the store."""

    def __init__(self, example: str, error: str):
        super().__init__(f"the workers cannot read {example}: {error}; "
                         "give the workers credentials or pass --storage-option")
        self.example = example
        self.error = error


class Inventory(NamedTuple):
    table: Optional[pa.Table]   # one row per object, sorted by path; None when written to `out`
    summary: Summary            # the combined summary (kiv_audit.summary.combine)

    @property
    def unreadable(self) -> int:
        """Rows of objects that could not be read (an I/O failure)."""
        count: int = self.summary["unreadable"]
        return count


# objects done, objects listed, bytes done, bytes listed, whether listing has
# ended, and objects done that are not valid containers
# (done, listed, done bytes, listed bytes or None when the listing gave no sizes, listing ended, errors)
Progress = Callable[[int, int, int, Optional[int], bool, int], None]


# Dask starts workers with glibc's MALLOC_TRIM_THRESHOLD_ at 64 KiB, which
# also pins the size above which malloc maps fresh pages for each allocation
# to 128 KiB: a reader's buffer of a megabyte then costs two system calls and
# its page faults for every object, which more than doubles the time of a
# small one. The workers of the audit's own cluster keep such buffers in the
# heap instead, and return memory to the system beyond 32 MiB of free heap.
WORKER_ENVIRONMENT = {"MALLOC_TRIM_THRESHOLD_": 32 << 20, "MALLOC_MMAP_THRESHOLD_": 16 << 20}

# Dask keeps, for its developers, the last messages each connection sent
# (1,000 by default): a client's are its tasks, each holding a batch's text,
# so at 5,000 paths a batch a client (and a scheduler, towards each worker)
# would keep hundreds of MiB that no run ever reads. The clients and clusters
# made here keep none.
NO_MESSAGE_LOGS = {"distributed.admin.low-level-log-length": 0}
# Dask's workers sample their threads' stacks every 10 ms for the dashboard's
# profile; the workers of a cluster made here spend that time verifying.
NO_PROFILE = {"distributed.worker.profile.enabled": False}


@contextmanager
def _workers_ignore_ctrl_c() -> Iterator[None]:
    """Worker processes started inside ignore SIGINT: Ctrl-C on a terminal
    goes to the whole process group, and the command, not each worker, is
    what stops the run (the workers end with the cluster, quietly). A
    process inherits an ignored signal, and Python leaves it ignored."""
    import signal
    import threading

    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


@contextmanager
def local_client(workers: Optional[int] = None) -> Iterator[Any]:
    """A client of a new cluster of worker processes on this machine, one thread
    each; by default one per core this process may run on."""
    import dask
    from distributed import Client, LocalCluster

    environment = {f"distributed.nanny.pre-spawn-environ.{k}": v for k, v in WORKER_ENVIRONMENT.items()}
    with dask.config.set({**environment, **NO_MESSAGE_LOGS, **NO_PROFILE}), _workers_ignore_ctrl_c():
        cluster = LocalCluster(n_workers=workers or len(os.sched_getaffinity(0)), threads_per_worker=1,
                               processes=True, host="127.0.0.1", dashboard_address="127.0.0.1:0",
                               silence_logs=logging.ERROR)
    try:
        with dask.config.set(NO_MESSAGE_LOGS):
            client = Client(cluster)
        with client:
            yield client
    finally:
        cluster.close()


def current_client() -> Any:
    """The Dask client current in this process (the one made last, or set as
    default), or None."""
    try:
        from distributed import default_client

        return default_client()
    except (ImportError, ValueError):
        return None


class Sink:
    """Where the rows of finished batches go."""

    out: Optional[Dict[str, Any]] = None   # the dataset the tasks write to, if they do

    def prepare(self) -> None:
        pass

    def done(self, batch: Dict[str, Any]) -> Optional[Summary]:
        """The summary of `batch` if an earlier run did it, else None."""
        return None

    def add(self, result: Dict[str, Any]) -> None:
        pass

    def add_rows(self, number: int, table: pa.Table, summary: Summary) -> None:
        """Rows that no task made (carried over from a previous inventory), as part `number`."""
        self.add({"id": number, "table": table, "summary": summary})

    def finish(self, batches: int) -> Optional[pa.Table]:
        return None

    def close(self) -> None:
        pass


class TableSink(Sink):
    """Keeps every batch's rows, for one table sorted by path."""

    def __init__(self) -> None:
        self._tables: Dict[int, pa.Table] = {}

    def add(self, result: Dict[str, Any]) -> None:
        self._tables[result["id"]] = result["table"]

    def finish(self, batches: int) -> Optional[pa.Table]:
        tables = [self._tables[number] for number in sorted(self._tables)]
        return by_path(pa.concat_tables(tables) if tables else SCHEMA.empty_table())


class DatasetSink(Sink):
    """The tasks write their parts to a dataset; resumed, the parts present are kept."""

    def __init__(self, dataset: Dataset, resume: bool):
        self._dataset = dataset
        self._resume = resume
        self._present: Dict[int, str] = {}
        self.out = dataset.spec()

    def prepare(self) -> None:
        self._dataset.create()
        self._present = self._dataset.parts()
        if not self._resume:  # a new inventory: parts of an earlier one must not mix in
            self._dataset.remove(iter(self._present.values()))
            self._present = {}

    def done(self, batch: Dict[str, Any]) -> Optional[Summary]:
        path = self._present.get(batch["id"])
        return None if path is None else self._dataset.done_summary(path, batch)

    def add_rows(self, number: int, table: pa.Table, summary: Summary) -> None:
        self._dataset.write_part(number, table, {"shown_as": None, "paths": [], "sizes": []}, summary)

    def finish(self, batches: int) -> Optional[pa.Table]:
        # Parts of an earlier run of a store that has since become smaller.
        self._dataset.remove(path for number, path in self._present.items() if number >= batches)
        return None


class FileSink(Sink):
    """Spools each batch's rows to a local scratch folder, then writes them in
    batch order as one Parquet file, a part at a time."""

    def __init__(self, destination: str, storage_options: Optional[Dict[str, Any]]):
        self._destination = destination
        self._storage_options = storage_options
        self._spool = tempfile.mkdtemp(prefix="kiv-audit-")
        self._parts = Dataset(self._spool)

    def add(self, result: Dict[str, Any]) -> None:
        import pyarrow.parquet as pq

        pq.write_table(result["table"], os.path.join(self._spool, PART_NAME.format(result["id"])))

    def finish(self, batches: int) -> Optional[pa.Table]:
        paths = (os.path.join(self._spool, PART_NAME.format(number)) for number in range(batches))
        write_file(self._destination, lambda out: copy_parts(paths, out), self._storage_options)
        return None

    def close(self) -> None:
        shutil.rmtree(self._spool, ignore_errors=True)


# How the rows of a batch that raised on every try begin.
BATCH_FAILURE = "audit failed after "


def _failure_text(exc: BaseException, tries: int) -> str:
    text = str(exc)
    kind = type(exc).__name__
    return f"{BATCH_FAILURE}{tries} tries: {kind}: {text}" if text else f"{BATCH_FAILURE}{tries} tries: {kind}"


def _only_error(batch: Dict[str, Any], result: Dict[str, Any]) -> Optional[str]:
    """The one storage error every object of a remote batch failed with, if so
    (told apart from the name of the object it failed on, which some storage
    errors repeat)."""
    summary = result["summary"]
    if is_local(batch["protocol"]) or not summary["objects"] or summary["unreadable"] != summary["objects"]:
        return None
    failures = summary["first_failures"]
    kinds = {error.replace(path.split("://", 1)[-1], "") for path, error in failures}
    # A batch that raised on every try is already its error rows, and the run
    # goes on: that is no verdict on the storage.
    if len(kinds) != 1 or failures[0][1] in OWN_FAILURES or failures[0][1].startswith(BATCH_FAILURE):
        return None
    error: str = failures[0][1]
    return error


def run_batches(client: Any, batches: Iterable[Dict[str, Any]], progress: Optional[Progress] = None,
                sink: Optional[Sink] = None, retries: int = RETRIES) -> List[Dict[str, Any]]:
    """Runs every batch of the iterable `batches` on `client`; returns their results
    (their rows in "table" when no `sink` takes them), by batch number."""
    results: Dict[int, Dict[str, Any]] = {}

    class Keep(Sink):
        def add(self, result: Dict[str, Any]) -> None:
            results[result["id"]] = result

    drive(client, batches, sink or Keep(), progress, retries)
    return [results[number] for number in sorted(results)]


def drive(client: Any, batches: Iterable[Dict[str, Any]], sink: Sink, progress: Optional[Progress] = None,
          retries: int = RETRIES, max_metadata_length: Optional[int] = None,
          options_name: Optional[str] = None, concurrency: Optional[int] = None) -> Tuple[Summary, int]:
    """Runs the batches, giving each result to `sink`; returns (combined summary, batches).
    `max_metadata_length`: the longest metadata text the workers accept (by
    default the module's limit). `options_name`: the storage options the
    workers were given (kiv_audit.credentials), which then stand in for the
    batches' own."""
    from distributed import as_completed

    listed = listed_bytes = done = done_bytes = 0
    window = TASKS_PER_THREAD * (sum(client.nthreads().values()) or 1)
    run_id = uuid.uuid4().hex
    pending = iter(batches)
    flow = as_completed()
    in_flight: Dict[int, Dict[str, Any]] = {}   # batches submitted, by number
    summaries: List[Summary] = []
    counted = set()
    count = 0
    ended = False
    first = True
    unsized = False  # some objects were listed without their sizes: the bytes listed are not known

    def finished(batch: Dict[str, Any], summary: Summary) -> None:
        nonlocal done, done_bytes
        counted.add(batch["id"])
        summaries[:] = [combine(summaries + [summary])]  # held as one running total
        done += len(batch["paths"])
        done_bytes += summary["bytes"]

    def errors() -> int:
        return done - summaries[0]["valid"] if summaries else 0

    def submit_next() -> bool:
        nonlocal listed, listed_bytes, count, ended, unsized
        while True:
            batch = next(pending, None)
            if batch is None:
                ended = True
                return False
            count += 1
            listed += len(batch["paths"])
            listed_bytes += sum(size for size in batch["sizes"] if size is not None)
            unsized = unsized or None in batch["sizes"]
            earlier = sink.done(batch)
            if earlier is None:
                break
            finished(batch, earlier)
        batch["out"] = sink.out
        if options_name is not None:
            batch["options_name"] = options_name
            batch["storage_options"] = {}
            if batch["out"] is not None:
                batch["out"] = dict(batch["out"], storage_options={})
        batch["max_metadata_length"] = max_metadata_length
        batch["concurrency"] = concurrency
        in_flight[batch["id"]] = batch
        flow.add(client.submit(run_encoded, encode(batch), key=f"kiv-audit-{run_id}-{batch['id']}",
                               pure=False, retries=retries))
        return True

    try:
        while flow.count() < window and submit_next():
            pass
        if progress:
            progress(done, listed, done_bytes, None if unsized else listed_bytes, ended, errors())
        # Results are fetched a group at a time: each fetch is a round trip to
        # the client's event loop, which costs more than a small batch's rows.
        for group in flow.batches():
            ok = [future for future in group if future.status == "finished"]
            arrived = client.gather(ok) if ok else []
            for future in group:
                if future.status != "finished":
                    number = int(future.key.rsplit("-", 1)[1])
                    batch = in_flight.get(number)
                    if batch is None or number in counted:
                        continue
                    arrived.append(finish_batch(batch, failed_rows(batch, _failure_text(future.exception(),
                                                                                          retries + 1))))
            for result in arrived:
                number = result["id"]
                batch = in_flight.pop(number, None)
                if batch is None or number in counted:
                    continue
                if first:
                    first = False
                    error = _only_error(batch, result)
                    if error is not None:
                        raise StorageUnreadable(result["summary"]["first_failures"][0][0], error)
                sink.add(result)
                finished(batch, result["summary"])
                submit_next()
            del group, ok, arrived
            if progress:
                progress(done, listed, done_bytes, None if unsized else listed_bytes, ended, errors())
    except KeyboardInterrupt:
        raise Interrupted(done) from None
    finally:
        flow.clear()
        if in_flight:
            client.cancel([f"kiv-audit-{run_id}-{number}" for number in in_flight], force=True)
    return (summaries[0] if summaries else combine([])), count


def by_path(table: pa.Table) -> pa.Table:
    return table.take(pc.sort_indices(table, sort_keys=[("path", "ascending")]))


def read_inventory(out: str, storage_options: Optional[Dict[str, Any]] = None) -> pa.Table:
    """The rows of an inventory file or dataset, sorted by path."""
    import fsspec
    import pyarrow.parquet as pq

    fs, path = fsspec.core.url_to_fs(out, **(storage_options or {}))
    return by_path(pq.read_table(path, filesystem=fs, schema=SCHEMA).replace_schema_metadata(None))


def assemble(results: List[Dict[str, Any]]) -> Inventory:
    """The inventory of results that hold their rows."""
    sink = TableSink()
    for result in results:
        sink.add(result)
    return Inventory(sink.finish(len(results)), combine(result["summary"] for result in results))


def choose_sink(out: Optional[str], resume: bool, storage_options: Optional[Dict[str, Any]]) -> Sink:
    """Where the rows go: a table (no `out`), a Parquet file (`out` ends in
    .parquet and is no folder) or a dataset folder (any other `out`)."""
    if out is None:
        if resume:
            raise ValueError("resume needs out, an inventory dataset")
        return TableSink()
    if is_file_output(out):
        if resume:
            raise ValueError("resume needs out to be an inventory dataset (a folder), not a file")
        return FileSink(out, storage_options)
    return DatasetSink(Dataset(out, storage_options), resume)


def is_file_output(out: str) -> bool:
    from .output import is_local_url, local_path

    if is_local_url(out) and os.path.isdir(local_path(out)):
        return False
    return out.rstrip("/").endswith(".parquet") and not out.endswith("/")


def run(sources: Iterable[str], *, client: Any = None, workers: Optional[int] = None,
        batch_size: Optional[int] = None, storage_options: Optional[Dict[str, Any]] = None,
        progress: Optional[Progress] = None, out: Optional[str] = None, resume: bool = False,
        retries: int = RETRIES, max_metadata_length: Optional[int] = None,
        concurrency: Optional[int] = None, inventory: Iterable[str] = (), since: Optional[str] = None) -> Inventory:
    """Lists the sources and audits every object; see kiv_audit.audit.
    `inventory`: manifests of S3 Inventory reports whose objects are audited
    too, with the sizes the reports give. `since`: a previous inventory (file
    or dataset) whose rows of unchanged objects are carried over
    (kiv_audit.since)."""
    if batch_size is not None and batch_size < 1:
        raise ValueError("batch_size must be at least 1")
    if retries < 0:
        raise ValueError("retries must be at least 0")
    sources, manifests = list(sources), list(inventory)

    def listing(split: Any) -> Iterator[Listed]:
        # A later audit compares each listed size and time with the previous
        # inventory's, so it lists them; otherwise the workers find them.
        return _listing(sources, manifests, storage_options, split, sized=since is not None)

    if client is None:
        client = current_client()
    if client is not None:
        return _run_on(client, listing, batch_size, storage_options, progress, out, resume, retries,
                       max_metadata_length, concurrency, since)
    with local_client(workers) as own:
        return _run_on(own, listing, batch_size, storage_options, progress, out, resume, retries,
                       max_metadata_length, concurrency, since)


def _listing(sources: List[str], manifests: List[str], storage_options: Optional[Dict[str, Any]],
             split: Any = None, sized: bool = True) -> Iterator[Listed]:
    if sources:
        yield from iter_sources(sources, storage_options, split, sized)
    for manifest in manifests:
        from .inventory_report import list_report

        yield from list_report(manifest, storage_options)


def _run_on(client: Any, listing_of: Callable[[Any], Iterator[Listed]], batch_size: Optional[int],
            storage_options: Optional[Dict[str, Any]], progress: Optional[Progress], out: Optional[str],
            resume: bool, retries: int, max_metadata_length: Optional[int],
            concurrency: Optional[int], since: Optional[str]) -> Inventory:
    """Runs on `client` the batches of the listing `listing_of` gives with a
    SplitListing, which lists remote sources on the same workers."""
    previous = None if since is None else Previous(read_inventory(since, storage_options))
    sink = choose_sink(out, resume, storage_options)
    try:
        sink.prepare()
        threads = sum(client.nthreads().values()) or 1
        with given_to_workers(client, storage_options) as options_name:
            listing = listing_of(SplitListing(client, options_name, retries, concurrency))
            if previous is not None:
                listing = previous.changed(listing)
            batches = make_batches(listing, batch_size, storage_options, threads)
            summary, count = drive(client, batches, sink, progress, retries, max_metadata_length, options_name,
                                   concurrency)
        if previous is not None:
            carried = previous.carried()
            if carried.num_rows:
                part = of_table(carried)
                sink.add_rows(count, carried, part)
                summary, count = combine([summary, part]), count + 1
            summary["removed"] = previous.removed
        return Inventory(sink.finish(count), summary)
    finally:
        sink.close()


@contextmanager
def given_to_workers(client: Any, storage_options: Optional[Dict[str, Any]]) -> Iterator[Optional[str]]:
    """The name the storage options are registered under on every worker for
    the run (None when there are none to give)."""
    if not storage_options:
        yield None
        return
    from .credentials import StorageOptions

    plugin = StorageOptions(storage_options)
    client.register_plugin(plugin)
    try:
        yield plugin.name
    finally:
        try:
            client.unregister_worker_plugin(plugin.name)
        except Exception:  # noqa: BLE001  the cluster may be gone: the options go with it
            pass

