"""Where each batch's rows go: the parts of an inventory dataset.

An inventory dataset is a folder (local, or an fsspec URL) of Parquet files
named `part-NNNNNNNN.parquet`, one per batch, numbered as the listing cut
the batches. Each part carries, in its schema's metadata, the summary of its
rows and a fingerprint of the objects the batch held (their names and listed
sizes): a part whose fingerprint is the batch's is that batch done, which is
what a resumed run skips. A part is written whole or not at all (a local
one by kiv_audit.output, an object in one upload), so a part that exists is
complete.
"""

import hashlib
import json
import re
from typing import Any, Dict, Iterator, Mapping, Optional

import fsspec
import pyarrow as pa
import pyarrow.parquet as pq

from .columns import SCHEMA
from .output import is_local_url, local_path, write_file
from .summary import Summary

PART_NAME = "part-{:08d}.parquet"
PART_PATTERN = re.compile(r"part-(\d{8})\.parquet")
RECORD_KEY = b"kiv_audit"

Batch = Dict[str, Any]


def fingerprint(batch: Batch) -> str:
    """What identifies a batch's objects across runs: their names and listed sizes."""
    names = batch["shown_as"] or batch["paths"]
    return hashlib.sha256(json.dumps([names, batch["sizes"]]).encode()).hexdigest()


class Dataset:
    """An inventory dataset at `url`, opened with `storage_options`."""

    def __init__(self, url: str, storage_options: Optional[Mapping[str, Any]] = None):
        # A local folder by its absolute path: the workers run elsewhere.
        self.url = local_path(url) if is_local_url(url) else url.rstrip("/")
        self.storage_options = dict(storage_options or {})

    def spec(self) -> Dict[str, Any]:
        """What a task needs to write a part (plain values)."""
        return {"url": self.url, "storage_options": self.storage_options}

    @classmethod
    def from_spec(cls, spec: Mapping[str, Any]) -> "Dataset":
        return cls(spec["url"], spec["storage_options"])

    def part_url(self, number: int) -> str:
        return f"{self.url}/{PART_NAME.format(number)}"

    def _fs(self) -> Any:
        return fsspec.core.url_to_fs(self.url, **self.storage_options)

    def create(self) -> None:
        fs, path = self._fs()
        fs.makedirs(path, exist_ok=True)

    def write_part(self, number: int, table: pa.Table, batch: Batch, summary: Summary) -> str:
        """Writes one batch's rows; returns the part's name."""
        record = json.dumps({"fingerprint": fingerprint(batch), "summary": summary})
        table = table.replace_schema_metadata({RECORD_KEY: record.encode()})
        write_file(self.part_url(number), lambda out: pq.write_table(table, out), self.storage_options)
        return PART_NAME.format(number)

    def parts(self) -> Dict[int, str]:
        """The parts present, by number: path within the file system."""
        fs, path = self._fs()
        fs.invalidate_cache(path)
        try:
            names = fs.ls(path, detail=False)
        except FileNotFoundError:
            return {}
        found = {}
        for name in names:
            matched = PART_PATTERN.fullmatch(name.rstrip("/").rsplit("/", 1)[-1])
            if matched:
                found[int(matched.group(1))] = name
        return found

    def done_summary(self, path: str, batch: Batch) -> Optional[Summary]:
        """The summary kept in the part at `path` if it holds `batch`'s objects, else None."""
        fs, _ = self._fs()
        try:
            with fs.open(path, "rb") as part:
                metadata = pq.read_schema(part).metadata or {}
            record = json.loads(metadata[RECORD_KEY])
        except (OSError, KeyError, ValueError, pa.ArrowException):
            return None  # not a part this audit wrote: done again
        if record.get("fingerprint") != fingerprint(batch):
            return None
        summary: Summary = record["summary"]
        return summary

    def remove(self, paths: Iterator[str]) -> None:
        fs, _ = self._fs()
        for path in paths:
            fs.rm(path)


def copy_parts(dataset_paths: Iterator[str], out: Any) -> None:
    """Writes the rows of local part files, in order, as one Parquet file to `out`,
    one part in memory at a time."""
    with pq.ParquetWriter(out, SCHEMA) as writer:
        for path in dataset_paths:
            part = pq.ParquetFile(path)
            for group in range(part.num_row_groups):
                writer.write_table(part.read_row_group(group).cast(SCHEMA))
