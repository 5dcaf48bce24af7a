"""The inventory's columns: one row per object, in this order and of these types.

A field the reader did not reach (the container was refused before it, or the
object could not be read) is null, as in `kiv inspect --json`.
"""

from typing import Any, List

import pyarrow as pa
from kiv_binary_format import FormatFlags

# The flag columns, each named after the FormatFlags property it copies, in
# the module's (bit) order.
FLAG_COLUMNS = tuple(name for name in vars(FormatFlags) if name.startswith("has_"))

SCHEMA = pa.schema([
    ("path", pa.string()),
    ("size", pa.int64()),
    ("valid", pa.bool_()),
    ("error", pa.string()),
    ("version", pa.uint8()),
    ("algorithm_id", pa.uint16()),
    ("algorithm", pa.string()),
    ("quantum_safe", pa.bool_()),
    ("flags", pa.uint8()),
    *((name, pa.bool_()) for name in FLAG_COLUMNS),
    ("metadata_length", pa.uint32()),
    ("data_length", pa.uint64()),
    ("checksum", pa.string()),
    ("iv_length", pa.int64()),
    ("tag_length", pa.int64()),
    ("kem_public_key_length", pa.int64()),
    ("kem_ciphertext_length", pa.int64()),
    ("sig_public_key_length", pa.int64()),
    ("signature_length", pa.int64()),
    ("compression_algorithm", pa.string()),
    ("compression_level", pa.uint8()),
    ("compression_original_size", pa.uint64()),
    ("custom_keys", pa.list_(pa.string())),
    # What kind of fault `error` is, so that rows group by it: the library's
    # error kind, or "io" for an object that could not be read at all.
    ("error_kind", pa.string()),
    # Whether the metadata text is byte for byte the canonical one the
    # library writes; null where the reader did not reach it (and for an
    # object large enough to be streamed from a store).
    ("canonical", pa.bool_()),
    # What the listing said of the object, by which a later audit (--since)
    # tells whether it changed: its last modification, and its entity tag
    # where the store has one.
    ("modified", pa.timestamp("ns", tz="UTC")),
    ("etag", pa.string()),
])

# A row is a list of plain values in schema order (cheaper to fill than a
# dict, which matters at tens of thousands of small objects a second);
# COLUMN gives each name's place.
COLUMN = {name: index for index, name in enumerate(SCHEMA.names)}
# The columns an unreadable object still has: what the listing said and why.
LISTED_COLUMNS = ("path", "size", "valid", "error", "error_kind", "modified", "etag")
# The columns a batch carries from the listing to every row.
FROM_LISTING = ("modified", "etag")

# The kind of an object that could not be read (or audited at all).
IO_KIND = "io"


def empty_row(path: str, size: int) -> List[Any]:
    row: List[Any] = [None] * len(SCHEMA)
    row[0], row[1], row[2] = path, size, False
    return row


def to_table(rows: List[List[Any]]) -> pa.Table:
    columns = zip(*rows) if rows else ([] for _ in SCHEMA)
    return pa.Table.from_arrays([pa.array(column, type=field.type) for column, field in zip(columns, SCHEMA)],
                                schema=SCHEMA)
