"""Verifies one object and describes it as one inventory row (runs on workers).

Only plain values leave this module: a row is a list of str, int, bool, list
and None, so nothing of the extension module or of an exception crosses a
process boundary.
"""

import errno
import os
from typing import Any, Callable, List, Optional, Tuple

import kiv_binary_format

from .algorithms import quantum_safe
from .columns import COLUMN, FLAG_COLUMNS, IO_KIND, LISTED_COLUMNS, SCHEMA, empty_row
from .container_reader import open_container

VALID, ERROR, CHECKSUM, ERROR_KIND = COLUMN["valid"], COLUMN["error"], COLUMN["checksum"], COLUMN["error_kind"]
VERSION, ALGORITHM_ID, ALGORITHM = COLUMN["version"], COLUMN["algorithm_id"], COLUMN["algorithm"]
QUANTUM_SAFE, FLAGS = COLUMN["quantum_safe"], COLUMN["flags"]
FLAG_PLACES = tuple((COLUMN[name], name) for name in FLAG_COLUMNS)
METADATA_LENGTH, DATA_LENGTH = COLUMN["metadata_length"], COLUMN["data_length"]
IV_LENGTH, TAG_LENGTH = COLUMN["iv_length"], COLUMN["tag_length"]
KEM_PUBLIC_KEY_LENGTH, KEM_CIPHERTEXT_LENGTH = COLUMN["kem_public_key_length"], COLUMN["kem_ciphertext_length"]
SIG_PUBLIC_KEY_LENGTH, SIGNATURE_LENGTH = COLUMN["sig_public_key_length"], COLUMN["signature_length"]
COMPRESSION_ALGORITHM = COLUMN["compression_algorithm"]
COMPRESSION_LEVEL = COLUMN["compression_level"]
COMPRESSION_ORIGINAL_SIZE = COLUMN["compression_original_size"]
CUSTOM_KEYS = COLUMN["custom_keys"]
CANONICAL = COLUMN["canonical"]
UNREACHED = tuple(index for index, name in enumerate(SCHEMA.names) if name not in LISTED_COLUMNS)


# The library words each kind of error in a fixed way (the text `kiv verify`
# prints): the start of the text says which kind it is.
ERROR_KINDS = (
    ("Binary format error: ", "InvalidFormat"),
    ("Checksum validation failed", "ChecksumMismatch"),
    ("Invalid magic bytes", "InvalidMagic"),
    ("Unsupported version: ", "UnsupportedVersion"),
    ("Unknown algorithm: ", "UnknownAlgorithm"),
    ("Metadata validation error: ", "MetadataValidation"),
    ("Invalid input: ", "InvalidInput"),
    ("Serialization failed: ", "SerializationFailed"),
    ("Deserialization failed: ", "DeserializationFailed"),
)


def error_kind(text: str) -> str:
    """The kind of a verdict text of the library; "io" for any other failure."""
    for start, kind in ERROR_KINDS:
        if text.startswith(start):
            return kind
    return IO_KIND


# Failures that storage layers raise with only a path or their own wording,
# given the system's text for them, as `kiv` prints for a local file.
SYSTEM_TEXTS = ((FileNotFoundError, errno.ENOENT), (PermissionError, errno.EACCES),
                (IsADirectoryError, errno.EISDIR))


def io_message(exc: BaseException) -> str:
    """The text of an I/O failure, as `kiv` prints it after the file name."""
    if isinstance(exc, OSError) and exc.strerror:
        return exc.strerror
    for kind, number in SYSTEM_TEXTS:
        if isinstance(exc, kind):
            return os.strerror(number)
    text = str(exc)
    if isinstance(exc, OSError) and text:
        return text
    return f"{type(exc).__name__}: {text}" if text else type(exc).__name__


def _fill_head(row: List[Any], reader: Any) -> None:
    algorithm = reader.algorithm
    algorithm_id = algorithm.id
    row[VERSION] = kiv_binary_format.KIV_BINARY_VERSION  # the reader accepts no other
    row[ALGORITHM_ID] = algorithm_id
    row[ALGORITHM] = algorithm.name
    row[QUANTUM_SAFE] = quantum_safe(algorithm_id)
    flags = reader.flags
    row[FLAGS] = int(flags)
    for index, name in FLAG_PLACES:
        row[index] = getattr(flags, name)
    data_length = reader.data_length
    row[DATA_LENGTH] = data_length
    row[METADATA_LENGTH] = reader.metadata_length
    row[CANONICAL] = reader.canonical
    metadata = reader.metadata
    enc = metadata.enc_params
    row[IV_LENGTH] = len(enc.iv)
    row[TAG_LENGTH] = len(enc.tag)
    kem = metadata.kem_params
    if kem is not None:
        row[KEM_PUBLIC_KEY_LENGTH] = len(kem.public_key)
        row[KEM_CIPHERTEXT_LENGTH] = len(kem.ciphertext)
    sig = metadata.sig_params
    if sig is not None:
        row[SIG_PUBLIC_KEY_LENGTH] = len(sig.public_key)
        row[SIGNATURE_LENGTH] = len(sig.signature)
    compression = metadata.compression_params
    if compression is not None:
        row[COMPRESSION_ALGORITHM] = compression.algorithm
        row[COMPRESSION_LEVEL] = compression.level
        row[COMPRESSION_ORIGINAL_SIZE] = compression.original_size
    row[CUSTOM_KEYS] = sorted(metadata.custom)


def _read(row: List[Any], source: Any, size: int, max_metadata_length: Optional[int]) -> bool:
    """Fills `row` from the container in `source`; returns False on an I/O failure."""
    try:
        with open_container(source, size, max_metadata_length) as reader:
            _fill_head(row, reader)
            reader.verify()
            checksum = reader.checksum
        source.check_end()
    except RuntimeError as exc:
        if source.failure is not None:
            row[ERROR] = io_message(source.failure)
            return False
        row[ERROR] = str(exc)
        row[ERROR_KIND] = error_kind(row[ERROR])
        return True
    except Exception as exc:  # an OSError of the reader or of the storage, or its own type
        row[ERROR] = io_message(source.failure if source.failure is not None else exc)
        return False
    row[VALID] = True
    row[CHECKSUM] = checksum.hex() if checksum is not None else None
    return True


def inspect_object(open_object: Callable[[str, int], Any], path: str, shown_as: str, size: int,
                   max_metadata_length: Optional[int] = None) -> Tuple[List[Any], bool]:
    """The row of one object and whether it could be read at all.

    `open_object(path, size)` opens it as one of the objects of
    kiv_audit.objects; `size` is the size the listing gave, which the reader
    holds the object to.
    """
    row = empty_row(shown_as, size)
    try:
        source = open_object(path, size)
    except Exception as exc:
        row[ERROR], row[ERROR_KIND] = io_message(exc), IO_KIND
        return row, False
    try:
        with source:
            readable = _read(row, source, size, max_metadata_length)
    except Exception as exc:  # closing the object failed
        row[ERROR] = io_message(exc)
        readable = False
    if not readable:
        row[ERROR_KIND] = IO_KIND
        # What the reader saw before the failure is no description of this object.
        for index in UNREACHED:
            row[index] = None
    return row, readable
