"""A remote listing run on the workers and merged on the command, in the
order one listing on the command would give.

A level of a sub-prefix is a task (kiv_audit.listing_tasks), which in an
object store may also bring levels below it, and the rest of a long level is
a further task; a level's entries come sorted, its sub-prefixes among its
objects, so that walking the tree depth first, each sub-prefix's objects in
its place, gives the objects in key order: the batches, their numbers and
the fingerprints `--resume` matches are those of a sequential listing. The
walk prefetches the levels it will reach next, in that order, while it
yields the objects of the level it is in; no more than `window` tasks are
submitted or held ahead of the walk, so the command's memory is bounded by
the window (and what a task brings back), not by the store.
"""

import json
import uuid
from typing import Any, Callable, Dict, Iterator, List, NamedTuple, Optional, Set

from .listing_tasks import MISSING, OBJECT, PREFIX, RESUME, Entry, list_level, resolve_lines
from .sources import RemoteFound, SourceError, protocol_of

# Listing tasks submitted or held ahead of the walk, per worker thread.
LISTING_TASKS_PER_THREAD = 4
# Pages of an object store's listing (1,000 keys each) one task lists before
# handing on: a flat prefix of millions of keys still comes a part at a time.
PAGES_PER_TASK = 10
# Keys an object store's page holds at most (None: the store's own limit).
PAGE_KEYS: Optional[int] = None
# What a level's task may also list of the levels below it: requests in
# all, in flight at once, and entries to hand back (kiv_audit.listing_tasks).
EXPLORE: Optional[Dict[str, int]] = {"requests": 256, "in_flight": 32, "entries": 10_000}
# Listing tasks run before the batches queued behind them: the batches of
# what is listed next wait for them.
PRIORITY = 1


class Origin(NamedTuple):
    """What the levels of one source share."""
    source: str                      # as the user named it, for the error that stops the run
    fs: Any                          # the command's file system of it, which names what it finds
    request: Dict[str, Any]          # the file system's part of every task's request
    keep: Optional[Callable[[str], Any]] = None            # which objects are the source's
    descend: Optional[Callable[[str, int], Any]] = None    # which sub-prefixes, at a depth, to list


class _Node:
    """A task of the walk: its request, then its result's items (objects, and
    nodes in place of the sub-prefixes to list)."""

    __slots__ = ("origin", "request", "depth", "lines", "future", "items", "children", "error")

    def __init__(self, origin: Origin, request: Dict[str, Any], depth: int = 0, lines: Optional[List[str]] = None):
        self.origin = origin
        self.request = request
        self.depth = depth
        self.lines = lines          # the sources a chunk of lines stands for, one per path
        self.future: Any = None
        self.items: Optional[List[Any]] = None
        self.children: List["_Node"] = []
        self.error: Optional[BaseException] = None


class Walked(NamedTuple):
    origin: Origin
    found: RemoteFound


def _failure(source: str, exc: BaseException) -> Exception:
    """Why the run stops at a level the workers could not list: the store's
    answer (an OSError) as the command would have said it listing the
    source itself; anything else (no credentials, no connection to the
    store) is the workers' own, and says what to do."""
    if isinstance(exc, OSError):
        return SourceError(source, exc.strerror or str(exc))
    from .engine import StorageUnreadable

    text = str(exc)
    text = f"{type(exc).__name__}: {text}" if text else type(exc).__name__
    if type(exc).__module__.partition(".")[0] in ("distributed", "asyncio", "concurrent"):
        return SourceError(source, text)  # the cluster's failure (its workers kept dying), not the store's
    return StorageUnreadable(source, text)


class SplitListing:
    """Lists remote sources on the workers of `client`. `options_name`: the
    storage options the workers were given (kiv_audit.credentials)."""

    def __init__(self, client: Any, options_name: Optional[str], retries: int,
                 concurrency: Optional[int] = None, window: Optional[int] = None):
        self._client = client
        self._options_name = options_name
        self._retries = retries
        self._concurrency = concurrency
        self._window = window or LISTING_TASKS_PER_THREAD * (sum(client.nthreads().values()) or 1)
        self._run = uuid.uuid4().hex
        self._count = 0
        self._in_flight: Set[_Node] = set()
        self._ahead = 0    # nodes submitted and not yet entered by the walk

    def origin(self, source: str, fs: Any, keep: Optional[Callable[[str], Any]] = None,
               descend: Optional[Callable[[str, int], Any]] = None) -> Origin:
        request: Dict[str, Any] = {"protocol": protocol_of(fs), "storage_options": {},
                                   "options_name": self._options_name}
        return Origin(source, fs, request, keep, descend)

    def level(self, origin: Origin, path: str, depth: int = 0, resume: Optional[Dict[str, str]] = None) -> _Node:
        """The node of listing everything under the level task's `path` (from
        `resume`). Levels below it are explored in the same task unless only
        some of them are the source's (a glob's)."""
        return _Node(origin, dict(origin.request, task="level", path=path, resume=resume, pages=PAGES_PER_TASK,
                                  page_keys=PAGE_KEYS, explore=None if origin.descend else EXPLORE), depth)

    def lines(self, origin: Origin, paths: List[str], sources: List[str]) -> _Node:
        """The node of resolving `paths` (one file system's), named by `sources`."""
        return _Node(origin, dict(origin.request, task="lines", paths=paths, concurrency=self._concurrency),
                     lines=sources)

    def walk(self, roots: List[_Node]) -> Iterator[Walked]:
        """The objects under `roots`, in order."""
        top = _Node(Origin("", None, {}), {})
        top.items, top.children = list(roots), list(roots)
        stack: List[List[Any]] = [[top, 0, 0]]   # [node, next item, next child]
        try:
            self._fill(stack)
            while stack:
                frame = stack[-1]
                node, at = frame[0], frame[1]
                if at == len(node.items):
                    node.items, node.children = None, []
                    stack.pop()
                    continue
                item = node.items[at]
                frame[1] += 1
                if isinstance(item, _Node):
                    frame[2] += 1
                    self._enter(item, stack)
                    stack.append([item, 0, 0])
                    self._fill(stack)
                elif item[0] == OBJECT:
                    if node.origin.keep is None or node.origin.keep(item[1]):
                        yield Walked(node.origin, (item[1], item[2], item[3], item[4]))
                else:
                    raise SourceError(item[2], item[1])
        finally:
            if self._in_flight:
                self._client.cancel([node.future for node in self._in_flight], force=True)
            self._in_flight.clear()
            self._ahead = 0

    def _enter(self, node: _Node, stack: List[List[Any]]) -> None:
        """Waits for `node`'s result (submitting it first if the window had no room for it)."""
        if node.future is None and node.items is None and node.error is None:
            self._submit(node)
        if node.items is None and node.error is None:
            from distributed import wait

            wait([node.future])
        self._collect()
        self._ahead -= 1
        if node.error is not None:
            raise _failure(node.origin.source, node.error)

    def _submit(self, node: _Node) -> None:
        task = list_level if node.request["task"] == "level" else resolve_lines
        self._count += 1
        node.future = self._client.submit(task, json.dumps(node.request).encode(), pure=False,
                                          key=f"kiv-audit-list-{self._run}-{self._count}",
                                          retries=self._retries, priority=PRIORITY)
        self._in_flight.add(node)
        self._ahead += 1

    def _collect(self) -> None:
        """Takes the results of the tasks that have ended."""
        ended = [node for node in self._in_flight if node.future.done()]
        finished = [node for node in ended if node.future.status == "finished"]
        results = self._client.gather([node.future for node in finished]) if finished else []
        for node, result in zip(finished, results):
            self._arrived(node, result)
        for node in ended:
            if node.future.status != "finished":
                try:
                    node.error = node.future.exception()
                except BaseException as exc:  # noqa: BLE001  a cancelled task: why it ended is the failure
                    node.error = exc
            node.future = None
            self._in_flight.discard(node)

    def _arrived(self, node: _Node, result: Dict[str, Any]) -> None:
        origin = node.origin
        items: List[Any] = []
        entries: List[Entry] = result["entries"]
        for index, entry in enumerate(entries):
            if node.lines is not None:  # a line's own source names its failures
                origin = node.origin._replace(source=node.lines[index])
            if entry[0] == PREFIX:
                depth = 0 if node.lines is not None else node.depth + 1
                if origin.descend is None or origin.descend(entry[1].rstrip("/"), node.depth):
                    items.append(self.level(origin, entry[1], depth))
            elif entry[0] == RESUME:  # the rest of a level, in its place after what came of it
                items.append(self.level(origin, entry[1], node.depth, entry[2]))
            elif entry[0] == MISSING:
                items.append([MISSING, entry[1], origin.source])
            else:
                items.append(entry)
        node.items = items
        node.children = [item for item in items if isinstance(item, _Node)]

    def _upcoming(self, stack: List[List[Any]]) -> Iterator[_Node]:
        """The nodes the walk meets next, in its order, as far as is known."""
        for frame in reversed(stack):
            for child in frame[0].children[frame[2]:]:
                yield child
                yield from self._below(child)

    def _below(self, node: _Node) -> Iterator[_Node]:
        for child in node.children:
            yield child
            yield from self._below(child)

    def _fill(self, stack: List[List[Any]]) -> None:
        """Submits the next nodes of the walk while the window has room."""
        if self._ahead >= self._window:
            return
        for node in self._upcoming(stack):
            if node.future is None and node.items is None and node.error is None:
                self._submit(node)
                if self._ahead >= self._window:
                    return
