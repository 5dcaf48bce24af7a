"""Objects of a store opened for the streaming reader.

Each has `check_end()`, which makes sure that nothing follows the object's
listed size once the reader found the container valid (the reader holds the
object to that size and never reads past it), and `failure`, the first error
of the storage underneath, so that an I/O error is never taken for a
container fault whatever type the storage raised it as.
"""

import errno
import io
from typing import Any, Optional

# A remote object is fetched in ranges of this many bytes: a small object in
# one request, a large one with never more than this in memory.
RANGE_BYTES = 8 << 20

# The module's text for a file that ended early or went on past its size.
SIZE_CHANGED_TEXT = "file changed size while being read"


def size_changed() -> OSError:
    return OSError(SIZE_CHANGED_TEXT)


def fetch_range(fs: Any, path: str, start: int, end: int) -> bytes:
    """Bytes `start` to `end` of an object, fewer where it ends sooner; none
    for a range that starts past its end (which a store answers with
    "invalid range")."""
    if start >= end:
        return b""
    try:
        data: bytes = fs.cat_file(path, start=start, end=end)
    except OSError as exc:
        if exc.errno != errno.EINVAL:
            raise
        return b""
    return data


class RemoteObject(io.RawIOBase):
    """An object of an fsspec file system, read in ranges by `fs.cat_file`.

    The last range asks for one byte past the listed size, so an object that
    grew since it was listed shows it without a further request, and a range
    that starts past the object's end (the store answers "invalid range")
    reads as its end, so one that shrank shows that. Either way the reader
    then reports that the object changed size.
    """

    def __init__(self, fs: Any, path: str, size: int):
        super().__init__()
        self._fs = fs
        self._path = path
        self._size = size
        self._position = 0      # of the next byte handed out, in the object
        self._range = b""       # the bytes fetched last
        self._used = 0          # how many of them were handed out
        self._ended = False     # the last range fetched reached the object's end
        self.failure: Optional[BaseException] = None

    def readable(self) -> bool:
        return True

    def _fetch(self) -> None:
        start = self._position
        end = min(start + RANGE_BYTES, self._size + 1)
        data = fetch_range(self._fs, self._path, start, end)
        self._ended = len(data) < end - start
        self._range, self._used = data, 0

    def readinto(self, buffer: Any) -> int:
        try:
            if self._used == len(self._range):
                if self._ended:
                    return 0
                self._fetch()
            count = min(len(buffer), len(self._range) - self._used)
            with memoryview(buffer) as view, memoryview(self._range) as fetched:
                view[:count] = fetched[self._used:self._used + count]
        except BaseException as exc:
            self.failure = exc
            raise
        self._used += count
        self._position += count
        return count

    def check_end(self) -> None:
        if not self._ended:  # the last range ended where the listing said the object does
            self._fetch()
        if self._used != len(self._range):
            raise size_changed()  # bytes follow the listed end: the object grew
