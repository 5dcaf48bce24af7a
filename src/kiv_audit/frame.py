"""The audit as a Dask DataFrame: one partition per batch, computed lazily."""

from typing import Any, Dict, Iterable, Optional

import dask.dataframe as dd
import pandas as pd

from .batches import audit_encoded, encode, make_batches
from .columns import SCHEMA
from .sources import list_sources


def _frame(table: Any) -> Any:
    return table.to_pandas(types_mapper=pd.ArrowDtype)


def _partition(batch: bytes) -> Any:
    return _frame(audit_encoded(batch)["table"])


def audit_dataframe(sources: Iterable[str], *, batch_size: Optional[int] = None,
                    storage_options: Optional[Dict[str, Any]] = None) -> Any:
    batches = [encode(b) for b in make_batches(list_sources(sources, storage_options), batch_size, storage_options)]
    meta = _frame(SCHEMA.empty_table())
    if not batches:
        return dd.from_pandas(meta, npartitions=1)
    return dd.from_map(_partition, batches, meta=meta, label="kiv-audit")
