"""Audits a store of containers on Dask: verdicts, inventory and cryptography bill of materials.

`audit()` lists the sources with fsspec, verifies every object with the
streaming reader of `kiv_binary_format` in batches spread over a Dask cluster,
and returns one row per object as an Arrow table (`kiv_audit.columns.SCHEMA`).
`audit_dataframe()` gives the same rows as a lazy Dask DataFrame. The `kiv-audit`
command is built on them.
"""

from typing import TYPE_CHECKING, Any, Dict, Iterable, Optional, Union

if TYPE_CHECKING:
    import pyarrow

# Objects per task when the caller does not choose. A task costs the client
# and the scheduler a few milliseconds, so a batch of local files (some 40,000
# a second per worker) should take a tenth of a second or more; a remote
# object costs a request, so a batch of them takes far longer and is kept
# smaller, which also bounds what a worker's death makes Dask redo.
LOCAL_BATCH_SIZE = 5000
REMOTE_BATCH_SIZE = 1000
# Requests in flight per worker thread fetching the small objects of a remote
# batch: an object store answers a small GET in tens of milliseconds, which a
# thread would otherwise spend waiting.
CONCURRENCY = 64
# Further tries of a batch whose task raised, before its objects become error rows.
RETRIES = 2

__all__ = ["audit", "audit_dataframe", "CONCURRENCY", "LOCAL_BATCH_SIZE", "REMOTE_BATCH_SIZE", "RETRIES"]


def audit(sources: Union[str, Iterable[str]], *, client: Any = None, batch_size: Optional[int] = None,
          storage_options: Optional[Dict[str, Any]] = None, out: Optional[str] = None, resume: bool = False,
          retries: int = RETRIES, max_metadata_length: Optional[int] = None,
          concurrency: int = CONCURRENCY, inventory: Iterable[str] = (),
          since: Optional[str] = None) -> "pyarrow.Table":
    """One row per object of `sources`, as a pyarrow.Table sorted by path.

    `sources`: local paths, globs or fsspec URLs (a str is one source).
    `client`: a distributed.Client to run on; by default the current client
    (the one made last in this process), and without one a local cluster of
    worker processes, one per core, is started and stopped. `batch_size`:
    objects per task (default LOCAL_BATCH_SIZE for local files,
    REMOTE_BATCH_SIZE for objects of other file systems, less for a small
    store). `storage_options`: passed to the file system of each URL source
    and of `out` (for instance {"endpoint_url": ...} for s3://). Raises
    kiv_audit.sources.SourceError for a source that cannot be listed.

    `out`: also write the inventory there: a path or URL ending in .parquet
    is one Parquet file, anything else a folder of part-NNNNNNNN.parquet
    files, one per batch, that the workers write themselves. `resume`: with
    an `out` folder, keep the parts an earlier run of the same sources
    completed and audit only the rest. `retries`: further tries of a batch
    that raises, after which each of its objects is an error row.
    `max_metadata_length`: the longest metadata text accepted (by default
    the module's limit); a longer one is that container's fault.
    `concurrency`: requests in flight per worker thread for remote objects.
    `inventory`: manifests (manifest.json) of S3 Inventory reports whose
    objects are audited too, with the sizes they give and no listing.
    `since`: a previous inventory (a file or dataset) whose rows of objects
    unchanged since (size and ETag or modification time) are carried over.

    The table holds every row in this process's memory; for a large store,
    give `out` and use kiv_audit.engine.run, whose result holds only the
    summary.
    """
    from .engine import read_inventory, run

    if isinstance(sources, str):
        sources = [sources]
    result = run(sources, client=client, batch_size=batch_size, storage_options=storage_options, out=out,
                 resume=resume, retries=retries, max_metadata_length=max_metadata_length,
                 concurrency=concurrency, inventory=inventory, since=since)
    if result.table is None and out is not None:
        return read_inventory(out, storage_options)
    return result.table


def audit_dataframe(sources: Union[str, Iterable[str]], *, batch_size: Optional[int] = None,
                    storage_options: Optional[Dict[str, Any]] = None) -> Any:
    """The rows of audit() as a lazy dask.dataframe.DataFrame, one partition per batch.

    The sources are listed now; objects are verified when the frame is
    computed, on whatever Dask scheduler is current. Needs dask[dataframe]
    (pandas), which the command does not. Columns keep their Arrow types.
    """
    try:
        from .frame import audit_dataframe as build
    except ImportError as exc:
        raise ImportError("kiv_audit.audit_dataframe needs dask[dataframe]: pip install 'dask[dataframe]'") from exc

    if isinstance(sources, str):
        sources = [sources]
    return build(sources, batch_size=batch_size, storage_options=storage_options)
