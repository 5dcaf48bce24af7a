"""Writes the command's files so that a reader never finds one half-written.

A local file is written beside its destination under a temporary name and
renamed over it when complete; an object-store URL is written in one upload,
which the store makes visible only when it is whole.
"""

import os
import tempfile

import fsspec


def _umask() -> int:
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def write_file(destination: str, write, storage_options=None) -> None:
    """Calls `write(binary_file)` and puts the result at `destination`."""
    protocol = fsspec.core.split_protocol(destination)[0]
    if protocol not in (None, "file", "local"):
        with fsspec.open(destination, "wb", **(storage_options or {})) as out:
            write(out)
        return
    path = os.path.abspath(fsspec.core.strip_protocol(destination))
    folder, name = os.path.split(path)
    handle, temporary = tempfile.mkstemp(prefix=f".{name}.", suffix=".tmp", dir=folder)
    try:
        os.fchmod(handle, 0o666 & ~_umask())  # mkstemp's 0600 is not what a new file gets
        with os.fdopen(handle, "wb") as out:
            write(out)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
