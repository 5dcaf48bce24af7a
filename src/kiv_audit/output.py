"""Writes the audit's files so that a reader never finds one half-written,
and never replaces what is not a regular file.

A local path is written by its kind:
- a regular file, or nothing: a temporary file beside it (created with
  O_EXCL under a random name, so never through a link) takes the existing
  file's mode, and owner and group where this process may give them, or else
  0666 less the umask; it is synced and renamed over the path, and the folder
  synced, so that after a crash the path holds the old file or the new whole
  one;
- a symbolic link: the file it finally points to is replaced the same way, in
  that file's folder, and the link stays a link;
- a FIFO, a device or a socket: written in place, with no temporary file and
  no rename (a reader of the pipe gets the bytes, /dev/null stays a device);
- a folder: IsADirectoryError.
An object-store URL is written in one upload, which the store makes visible
only when it is whole.
"""

import errno
import os
import stat
import tempfile
from typing import IO, Any, Callable, Mapping, Optional

import fsspec

Writer = Callable[[IO[bytes]], Any]


def is_local_url(destination: str) -> bool:
    return fsspec.core.split_protocol(destination)[0] in (None, "file", "local")


def local_path(destination: str) -> str:
    return os.path.abspath(str(fsspec.core.strip_protocol(destination)))


def umask() -> int:
    """The process's umask, read without changing it where the system says it."""
    try:
        with open("/proc/self/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError, IndexError):
        pass
    mask = os.umask(0o022)  # only where /proc does not say: changed for an instant
    os.umask(mask)
    return mask


def _sync_folder(folder: str) -> None:
    handle = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(handle)
    finally:
        os.close(handle)


def _replace(path: str, write: Writer, existing: Optional[os.stat_result]) -> None:
    folder, name = os.path.split(path)
    handle, temporary = tempfile.mkstemp(prefix=f".{name}.", suffix=".tmp", dir=folder)
    try:
        if existing is None:
            os.fchmod(handle, 0o666 & ~umask())  # mkstemp's 0600 is not what a new file gets
        else:
            mode = stat.S_IMODE(existing.st_mode)
            try:
                os.fchown(handle, existing.st_uid, existing.st_gid)
            except OSError:
                # Not ours to give: the file keeps this process's owner, and
                # so may not keep a set-user or set-group bit meant for another.
                mode &= ~(stat.S_ISUID | stat.S_ISGID)
            os.fchmod(handle, mode)
        with os.fdopen(handle, "wb") as out:
            write(out)
            out.flush()
            os.fsync(out.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
    _sync_folder(folder)


def write_local(path: str, write: Writer) -> None:
    """Calls `write(binary_file)` and puts the result at the local `path`, by the rules above."""
    path = os.path.realpath(path)  # through every link, to the file they lead to
    try:
        existing: Optional[os.stat_result] = os.stat(path)
    except FileNotFoundError:
        existing = None
    if existing is not None and stat.S_ISDIR(existing.st_mode):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
    if existing is not None and not stat.S_ISREG(existing.st_mode):
        with open(path, "wb") as out:
            write(out)
        return
    _replace(path, write, existing)


def write_file(destination: str, write: Writer, storage_options: Optional[Mapping[str, Any]] = None) -> None:
    """Calls `write(binary_file)` and puts the result at `destination`, a path or a URL."""
    if not is_local_url(destination):
        with fsspec.open(destination, "wb", **(storage_options or {})) as out:
            write(out)
        return
    write_local(local_path(destination), write)


def check_writable(destination: str, storage_options: Optional[Mapping[str, Any]] = None) -> None:
    """Raises the OSError that writing `destination` would meet at its end, now.

    A local path is tried by creating (and removing) a file in the folder the
    output would be written to; a URL by making its folder.
    """
    if not is_local_url(destination):
        fs, path = fsspec.core.url_to_fs(destination, **(storage_options or {}))
        fs.makedirs(fs._parent(path), exist_ok=True)
        return
    path = os.path.realpath(local_path(destination))
    if os.path.isdir(path):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
    if os.path.exists(path) and not os.path.isfile(path):
        # A pipe or a device: opening one to try it could wait for a reader.
        if not os.access(path, os.W_OK):
            raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), path)
        return
    probe_folder(os.path.dirname(path))


def probe_folder(folder: str) -> None:
    """Raises the OSError that creating a file in the local `folder` meets."""
    handle, probe = tempfile.mkstemp(prefix=".kiv-audit-probe.", dir=folder)
    os.close(handle)
    os.unlink(probe)
