"""Verifies one object and describes it as one inventory row (runs on workers).

Only plain values leave this module: a row is a dict of str, int, bool, list
and None, so nothing of the extension module or of an exception crosses a
process boundary.
"""

import io

import kiv_binary_format

from .algorithms import quantum_safe
from .columns import FLAG_COLUMNS, empty_row
from .container_reader import open_container

# Bytes of a container outside its metadata and payload: magic, version,
# algorithm id, flags and metadata length (12), data length (8), checksum (32).
CONTAINER_OVERHEAD = 52
CHECKSUM_BYTES = 32


class TailKeeper(io.RawIOBase):
    """Passes reads through and keeps the last bytes that went by.

    The stored checksum is the object's last 32 bytes; keeping them as the
    reader streams past saves a second request per object. The first failure
    of the underlying object is kept too, so that an I/O error is never taken
    for a container fault, whatever type the storage layer raised it as.
    """

    def __init__(self, raw):
        super().__init__()
        self._raw = raw
        self.tail = b""
        self.failure = None

    def readable(self):
        return True

    def readinto(self, buffer):
        try:
            count = self._raw.readinto(buffer)
        except BaseException as exc:
            self.failure = exc
            raise
        if count:
            with memoryview(buffer) as view:
                self.tail = (self.tail + view[max(0, count - CHECKSUM_BYTES):count].tobytes())[-CHECKSUM_BYTES:]
        return count


def io_message(exc: BaseException) -> str:
    """The text of an I/O failure, as `kiv` prints it after the file name."""
    if isinstance(exc, OSError) and exc.strerror:
        return exc.strerror
    text = str(exc)
    if isinstance(exc, OSError) and text:
        return text
    return f"{type(exc).__name__}: {text}" if text else type(exc).__name__


def _fill_head(row: dict, reader) -> None:
    algorithm_id = reader.algorithm.id
    row["version"] = kiv_binary_format.KIV_BINARY_VERSION  # the reader accepts no other
    row["algorithm_id"] = algorithm_id
    row["algorithm"] = reader.algorithm.name
    row["quantum_safe"] = quantum_safe(algorithm_id)
    flags = reader.flags
    row["flags"] = int(flags)
    for column in FLAG_COLUMNS:
        row[column] = getattr(flags, column)
    row["data_length"] = reader.data_length
    # The reader has matched the declared lengths against the object's size.
    row["metadata_length"] = reader.total_size - reader.data_length - CONTAINER_OVERHEAD
    metadata = reader.metadata
    enc = metadata.enc_params
    row["iv_length"] = len(enc.iv)
    row["tag_length"] = len(enc.tag)
    kem = metadata.kem_params
    if kem is not None:
        row["kem_public_key_length"] = len(kem.public_key)
        row["kem_ciphertext_length"] = len(kem.ciphertext)
    sig = metadata.sig_params
    if sig is not None:
        row["sig_public_key_length"] = len(sig.public_key)
        row["signature_length"] = len(sig.signature)
    compression = metadata.compression_params
    if compression is not None:
        row["compression_algorithm"] = compression.algorithm
        row["compression_level"] = compression.level
        row["compression_original_size"] = compression.original_size
    row["custom_keys"] = sorted(metadata.custom)


def _read(row: dict, raw, size: int) -> bool:
    """Fills `row` from the container in `raw`; returns False on an I/O failure."""
    source = TailKeeper(raw)
    try:
        with open_container(source, size) as reader:
            _fill_head(row, reader)
            reader.verify()
    except RuntimeError as exc:
        if source.failure is not None:
            row["error"] = io_message(source.failure)
            return False
        row["error"] = str(exc)
        return True
    except Exception as exc:  # an OSError of the reader or of the storage, or its own type
        row["error"] = io_message(source.failure if source.failure is not None else exc)
        return False
    row["valid"] = True
    # The container is valid, so its length is right and the last 32 bytes
    # that went by are the stored checksum.
    row["checksum"] = source.tail.hex()
    return True


def inspect_object(open_object, path: str, shown_as: str, size: int):
    """The row of one object and whether it could be read at all.

    `open_object(path, size)` opens it as a binary file object; `size` is the
    size the listing gave, which the reader holds the object to.
    """
    row = empty_row(shown_as, size)
    try:
        raw = open_object(path, size)
    except Exception as exc:
        row["error"] = io_message(exc)
        return row, False
    try:
        with raw:
            readable = _read(row, raw, size)
    except Exception as exc:  # closing the object failed
        row["error"] = io_message(exc)
        readable = False
    if not readable:
        # A fault found before the reader failed is no verdict on this object.
        for name in row:
            if name not in ("path", "size", "valid", "error"):
                row[name] = None
    return row, readable
