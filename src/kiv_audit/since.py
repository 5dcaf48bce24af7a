"""An audit that starts from a previous inventory (--since): only what changed is read.

An object the previous inventory holds with the same size and the same
entity tag (or, where the store has none, the same modification time) is
not read again: its row is carried over as it was. Every other object is
audited: a new one, a changed one, and one whose previous row says it could
not be read (that may have been passing). Objects the previous inventory
holds and the listing no longer meets are counted as removed.

The previous inventory is read whole into the command's memory.
"""

from typing import Dict, Iterator, Optional, Set, Tuple

import pyarrow as pa
import pyarrow.compute as pc

from .columns import IO_KIND
from .sources import Listed

Known = Tuple[int, Optional[int], Optional[str]]  # size, modified, etag


def _unchanged(known: Known, item: Listed) -> bool:
    size, modified, etag = known
    if size != item.size:
        return False
    if etag is not None and item.etag is not None:
        return etag == item.etag
    return modified is not None and modified == item.modified


class Previous:
    """A previous inventory, and what a new listing keeps of it."""

    def __init__(self, table: pa.Table):
        self._table = table
        modified = pc.cast(table["modified"], pa.int64()).to_pylist()
        readable = [kind != IO_KIND for kind in table["error_kind"].to_pylist()]
        self._known: Dict[str, Known] = {
            path: (size, when, etag)
            for path, size, when, etag, ok in zip(table["path"].to_pylist(), table["size"].to_pylist(), modified,
                                                  table["etag"].to_pylist(), readable) if ok}
        self._paths = set(table["path"].to_pylist())
        self._seen: Set[str] = set()
        self._carried: Set[str] = set()

    def changed(self, listing: Iterator[Listed]) -> Iterator[Listed]:
        """The objects of `listing` to audit; the others are carried over."""
        for item in listing:
            name = item.shown_as
            if name in self._paths:
                self._seen.add(name)
            known = self._known.get(name)
            if known is not None and item.error is None and _unchanged(known, item):
                self._carried.add(name)
                continue
            yield item

    def carried(self) -> pa.Table:
        """The previous rows of the objects not audited again."""
        return self._table.filter(pc.is_in(self._table["path"], pa.array(sorted(self._carried), pa.string())))

    @property
    def removed(self) -> int:
        return len(self._paths - self._seen)

