"""The objects an S3 Inventory report lists: no LIST request, and no request
for any object's size.

A report is a `manifest.json` naming its data files (`files[].key`, in the
bucket of `destinationBucket`), their format (`fileFormat`: CSV, gzipped;
ORC; or Parquet) and, for CSV, the order of the columns (`fileSchema`, which
starts "Bucket, Key" and holds "Size"). CSV keys are URL-encoded; ORC and
Parquet columns are named `bucket`, `key` and `size`. An entry without a
size (a delete marker of a versioned bucket) is not an object.
"""

import csv
import gzip
import io
import json
import urllib.parse
from typing import Any, Dict, Iterator, List, Optional, Tuple

import fsspec

from .sources import Listed, SourceError

Entry = Tuple[str, str, Optional[int]]  # bucket, key, size


def _csv_entries(data: bytes, schema: List[str]) -> Iterator[Entry]:
    columns = {name.strip().lower(): place for place, name in enumerate(schema)}
    bucket, key, size = columns["bucket"], columns["key"], columns["size"]
    for row in csv.reader(io.StringIO(gzip.decompress(data).decode("utf-8"))):
        if row:
            yield row[bucket], urllib.parse.unquote_plus(row[key]), int(row[size]) if row[size] else None


def _columnar_entries(data: bytes, file_format: str) -> Iterator[Entry]:
    if file_format == "ORC":
        import pyarrow.orc as orc

        table = orc.ORCFile(io.BytesIO(data)).read(columns=["bucket", "key", "size"])
    else:
        import pyarrow.parquet as pq

        table = pq.read_table(io.BytesIO(data), columns=["bucket", "key", "size"])
    for batch in table.to_batches():
        yield from zip(*(batch.column(name).to_pylist() for name in ("bucket", "key", "size")))


def list_report(manifest: str, storage_options: Optional[Dict[str, Any]] = None) -> Iterator[Listed]:
    """The objects of the report whose manifest is at `manifest` (a path or URL)."""
    options = storage_options or {}
    try:
        with fsspec.open(manifest, "rb", **options) as source:
            described: Dict[str, Any] = json.load(source)
        file_format = described["fileFormat"].upper()
        bucket = described["destinationBucket"].rsplit(":", 1)[-1]
        schema = described.get("fileSchema", "").split(",")
        if file_format not in ("CSV", "ORC", "PARQUET"):
            raise SourceError(manifest, f"inventory files of format {described['fileFormat']!r} are not read")
        fs, _ = fsspec.core.url_to_fs(f"s3://{bucket}", **options)
        for data_file in described["files"]:
            data = fs.cat_file(f"{bucket}/{data_file['key']}")
            entries = _csv_entries(data, schema) if file_format == "CSV" else _columnar_entries(data, file_format)
            for object_bucket, key, size in entries:
                if size is not None:
                    path = f"{object_bucket}/{key}"
                    yield Listed("s3", path, f"s3://{path}", size)
    except OSError as exc:
        raise SourceError(manifest, exc.strerror or str(exc)) from None
    except (KeyError, ValueError, TypeError) as exc:
        raise SourceError(manifest, f"not an S3 Inventory manifest: {type(exc).__name__}: {exc}") from None
