"""Audits a store of containers on Dask: verdicts, inventory and cryptography bill of materials.

`audit()` lists the sources with fsspec, verifies every object with the
streaming reader of `kiv_binary_format` in batches spread over a Dask cluster,
and returns one row per object as an Arrow table (`kiv_audit.columns.SCHEMA`).
`audit_dataframe()` gives the same rows as a lazy Dask DataFrame. The `kiv-audit`
command is built on them.
"""

# Objects per task: a task per object would cost the scheduler more than
# verifying a small object; a thousand small ones take a worker some 30 ms.
DEFAULT_BATCH_SIZE = 1000

__all__ = ["audit", "audit_dataframe", "DEFAULT_BATCH_SIZE"]


def audit(sources, *, client=None, batch_size: int = DEFAULT_BATCH_SIZE, storage_options=None):
    """One row per object of `sources`, as a pyarrow.Table in listing order.

    `sources`: local paths, globs or fsspec URLs (a str is one source).
    `client`: a distributed.Client to run on; by default a local cluster of
    worker processes, one per core, is started and stopped. `storage_options`:
    passed to the file system of each URL source (for instance
    {"endpoint_url": ...} for s3://). Raises kiv_audit.sources.SourceError for
    a source that cannot be listed.
    """
    from .engine import run

    if isinstance(sources, str):
        sources = [sources]
    return run(sources, client=client, batch_size=batch_size, storage_options=storage_options).table


def audit_dataframe(sources, *, batch_size: int = DEFAULT_BATCH_SIZE, storage_options=None):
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
