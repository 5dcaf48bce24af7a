"""Turns the SOURCE arguments into the list of objects to audit.

A source is a local directory (walked), a file, a glob, or an fsspec URL
(`s3://bucket/prefix`, `file://...`); `@LIST` names a local file with one
source a line. An `s3://` prefix is listed a page at a time as the store
returns the pages; another remote one by `fs.find` with sizes
(`detail=True`); a glob lists the prefix before its first wildcard and keeps
what matches, so no whole-bucket glob is ever sent (in s3://, the literal
prefix itself, and a level at a time to the glob's depth). Given a
SplitListing, the remote sources are listed on its workers instead
(kiv_audit.split_listing), in the same order. A local folder is
walked with os.scandir, which is three times faster than fsspec's walk of
the same folder (one stat per file, no record per entry). Objects come out
as they are found, so that work can start while a large store is still
being listed; one named by several sources comes out once.
"""

import errno
import os
import re
import stat
from typing import Any, Callable, Dict, Iterable, Iterator, List, NamedTuple, Optional, Tuple

import fsspec
from fsspec.utils import glob_translate

WILDCARDS = "*?["


class SourceError(Exception):
    """A source that could not be listed; the run stops."""

    def __init__(self, source: str, message: str):
        super().__init__(f"{source}: {message}")
        self.source = source
        self.message = message


class Listed(NamedTuple):
    protocol: str   # fsspec protocol the workers open it with
    path: str       # the path within that file system
    shown_as: str   # what the inventory calls it: a local path, or a URL
    size: Optional[int]  # None: a local file listed unsized, whose size is the one it has when read
    error: Optional[str] = None  # why the listing found that it cannot be audited
    modified: Optional[int] = None  # last modification, nanoseconds since 1970 (UTC), where the store says
    etag: Optional[str] = None      # the store's entity tag, where it has one


def protocol_of(fs: Any) -> str:
    return str(fs.protocol if isinstance(fs.protocol, str) else fs.protocol[0])


def is_local(protocol: str) -> bool:
    return protocol in ("file", "local")


def expand_lists(sources: Iterable[str]) -> Iterator[str]:
    """The sources with each `@LIST` replaced by the lines of LIST."""
    for source in sources:
        if not source.startswith("@"):
            yield source
            continue
        try:
            with open(source[1:], encoding="utf-8") as lines:
                entries = [line.rstrip("\r\n") for line in lines]
        except OSError as exc:
            raise SourceError(source[1:], exc.strerror or str(exc)) from None
        yield from (entry for entry in entries if entry.strip())


def _is_object(info: Dict[str, Any]) -> bool:
    return info.get("type") == "file"


def _find(fs: Any, root: str) -> Dict[str, Dict[str, Any]]:
    # fsspec keeps listings of a file system object (shared within a process)
    # and may answer from them: an audit lists what the store holds now.
    fs.invalidate_cache(root)
    return {path: info for path, info in fs.find(root, detail=True).items() if _is_object(info)}


def _pages(fs: Any, root: str) -> Iterator[Dict[str, Any]]:
    """The info of every object under `root` of an s3fs file system, a list
    page at a time as the store returns them, so that the first batches start
    with the first page rather than after the whole listing."""
    bucket, _, prefix = root.strip("/").partition("/")
    if prefix:
        prefix += "/"
    yield from (info for info in _listed(fs, bucket, prefix, "") if _is_object(info))


def _listed(fs: Any, bucket: str, prefix: str, delimiter: str) -> Iterator[Dict[str, Any]]:
    """The infos (objects and, with a delimiter, folders) of one listing of
    an s3fs bucket, yielded as its pages arrive."""
    import asyncio
    import queue

    arrived: "queue.Queue[Any]" = queue.Queue()
    end = object()

    async def pump() -> None:
        try:
            async for info in fs._iterdir(bucket, delimiter=delimiter, prefix=prefix):
                arrived.put(info)
        except BaseException as exc:  # noqa: BLE001  handed to the reader, which raises it
            arrived.put(exc)
        arrived.put(end)

    asyncio.run_coroutine_threadsafe(pump(), fs.loop)
    while True:
        item = arrived.get()
        if item is end:
            return
        if isinstance(item, BaseException):
            raise item
        if not (_is_object(item) and item["name"].endswith("/")):
            yield item


def _glob_pages(fs: Any, pattern: str, first: int, match: Callable[[str], Any]) -> Iterator[Dict[str, Any]]:
    """The objects of an s3fs bucket that `pattern` (bucket/key-glob, its
    first wildcard at `first`) matches. Listed from the literal prefix before
    the wildcard, not only its folder; and, without `**`, a level at a time
    with a delimiter, down to the pattern's depth and only into the folders
    the pattern's start matches, so that nothing deeper is ever listed."""
    bucket, _, _ = pattern.partition("/")
    literal = pattern[len(bucket) + 1:first]
    if "**" in pattern:
        yield from (info for info in _listed(fs, bucket, literal, "") if _is_object(info) and match(info["name"]))
        return
    segments = pattern.split("/")
    depth = pattern[first:].count("/")
    prefixes = [literal]
    for level in range(depth):
        start = re.compile(glob_translate("/".join(segments[:len(segments) - depth + level]))).match
        prefixes = [info["name"][len(bucket) + 1:] + "/" for prefix in prefixes
                    for info in _listed(fs, bucket, prefix, "/")
                    if info["type"] == "directory" and start(info["name"])]
    for prefix in prefixes:
        yield from (info for info in _listed(fs, bucket, prefix, "/") if _is_object(info) and match(info["name"]))


def _pages_of(fs: Any) -> bool:
    """Whether `fs` lists a page at a time (s3fs)."""
    return protocol_of(fs) in ("s3", "s3a") and hasattr(fs, "_iterdir")


def _objects_under(fs: Any, root: str) -> Iterator[Tuple[str, Dict[str, Any]]]:
    """(path, info) of every object under `root`: page by page where the file
    system can (s3://), else from one `fs.find`."""
    if _pages_of(fs):
        for info in _pages(fs, root):
            yield info["name"], info
    else:
        yield from _find(fs, root).items()


def _nanoseconds(when: Any) -> Optional[int]:
    """A store's modification time (a datetime, or seconds) in nanoseconds since 1970."""
    if when is None:
        return None
    if hasattr(when, "timestamp"):
        when = when.timestamp()
    return int(float(when) * 1_000_000_000)


def remote_found(name: str, info: Dict[str, Any]) -> "RemoteFound":
    """What the audit keeps of a remote object the store described with `info`."""
    etag = info.get("ETag")
    return name, info["size"], _nanoseconds(info.get("LastModified", info.get("mtime"))), \
        None if etag is None else str(etag)


# (path, size, error, modified) of an entry a local listing found.
Found = Tuple[str, Optional[int], Optional[str], Optional[int]]
# (path, size, modified, etag) of an object a remote listing found.
RemoteFound = Tuple[str, int, Optional[int], Optional[str]]

# The row of a folder entry that is neither a file nor a folder (a FIFO, a
# device, a socket), in kiv verify's words: it is never opened, since a FIFO
# would wait for a writer and a device holds no container.
NOT_REGULAR_TEXT = "not a regular file"


def _walk_local(folder: str, top: bool = True, sized: bool = True) -> Iterator[Found]:
    """(path, size, error, modified) of every entry under a local folder, in
    name order. Links to files are followed, as kiv follows them; links to
    folders are not. An entry that cannot be audited (a link that leads
    nowhere or in a loop, a FIFO, a device, a folder that cannot be read)
    comes with its error, so that its row says why; a file deleted since its
    folder was read is not in the store any more.

    Unless `sized`, a regular file (as its folder entry says, without a
    stat) comes with size and modified None: the worker that reads it takes
    them from the file it opens. A stat per file is most of what listing
    costs, and the one command lists for all the workers."""
    try:
        with os.scandir(folder) as found:
            entries = sorted(found, key=lambda entry: entry.name)
        # Entries are looked at by name in their open folder: the kernel then
        # walks no path, which takes a quarter off the stat of a small file.
        descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    except OSError as exc:
        if top:
            raise
        yield folder, 0, exc.strerror or str(exc), None
        return
    try:
        yield from _entries(entries, descriptor, sized)
    finally:
        os.close(descriptor)


def _entries(entries: List["os.DirEntry[str]"], descriptor: int, sized: bool) -> Iterator[Found]:
    """_walk_local of a folder's `entries`, the folder open as `descriptor`."""
    for entry in entries:
        if entry.is_dir(follow_symlinks=False):
            yield from _walk_local(entry.path, top=False, sized=sized)
            continue
        if not sized and entry.is_file(follow_symlinks=False):
            yield entry.path, None, None, None
            continue
        try:
            status = os.stat(entry.name, dir_fd=descriptor)
        except FileNotFoundError:
            if entry.is_symlink():
                yield entry.path, 0, None, None  # its row says the file is missing, as kiv does
            continue
        except OSError as exc:  # a loop of links, a permission denied on the way
            yield entry.path, 0, exc.strerror or str(exc), None
            continue
        if stat.S_ISREG(status.st_mode):
            yield entry.path, status.st_size, None, status.st_mtime_ns
        elif not stat.S_ISDIR(status.st_mode):
            yield entry.path, 0, NOT_REGULAR_TEXT, status.st_mtime_ns


def _first_wildcard(pattern: str) -> Optional[int]:
    return min((pattern.index(c) for c in WILDCARDS if c in pattern), default=None)


def _glob(pattern: str) -> Optional[Tuple[str, Callable[[str], Any]]]:
    """The folder a glob's matches are under (before its first wildcard) and
    the test of a match; None if `pattern` has no wildcard."""
    first = _first_wildcard(pattern)
    if first is None:
        return None
    return pattern[:first].rpartition("/")[0], re.compile(glob_translate(pattern)).match


def _local_files(path: str, sized: bool) -> Iterator[Found]:
    glob = _glob(path)
    if glob:
        root, match = glob
        yield from (found for found in _walk_local(root or "/", sized=sized) if match(found[0]))
    elif os.path.isdir(path):
        yield from _walk_local(path, sized=sized)
    else:
        status = os.stat(path)
        if stat.S_ISREG(status.st_mode):
            yield path, status.st_size, None, status.st_mtime_ns
        else:
            yield path, 0, NOT_REGULAR_TEXT, status.st_mtime_ns


def _remote_files(fs: Any, path: str) -> Iterator[RemoteFound]:
    glob = _glob(path)
    found: Iterator[Tuple[str, Dict[str, Any]]]
    first = _first_wildcard(path) or 0
    if glob and _pages_of(fs) and first > path.find("/") > 0:
        found = ((info["name"], info) for info in _glob_pages(fs, path, first, glob[1]))
    elif glob:
        root, match = glob
        found = ((name, info) for name, info in _objects_under(fs, root) if match(name))
    elif fs.isfile(path):
        found = iter([(path, fs.info(path))])
    else:
        found = _objects_under(fs, path)
    count = 0
    for name, info in found:
        count += 1
        yield remote_found(name, info)
    if not count and not glob and not fs.exists(path):
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT))


def list_source(source: str, storage_options: Dict[str, Any], sized: bool = True) -> Iterator[Listed]:
    """The objects of one source, as Listed records, as they are found
    (`sized`: see _walk_local)."""
    named_protocol = fsspec.core.split_protocol(source)[0]
    local = named_protocol is None or is_local(named_protocol)
    fs, path = fsspec.core.url_to_fs(source, **({} if local else storage_options))
    protocol = protocol_of(fs)
    try:
        if local:
            for name, size, error, modified in _local_files(os.path.abspath(path), sized):
                yield Listed(protocol, name, name, size, error, modified)
        else:
            for name, size, modified, etag in _remote_files(fs, path):
                yield Listed(protocol, name, fs.unstrip_protocol(name), size, None, modified, etag)
    except OSError as exc:
        raise SourceError(source, exc.strerror or str(exc)) from None


# Lines of a list (remote sources without a wildcard) one task resolves.
LINES_PER_TASK = 1000


def _split_glob(split: Any, source: str, fs: Any, path: str, first: int) -> Any:
    """The node of `split`'s walk that lists a remote glob, its first
    wildcard at `first`: from its literal prefix and, in an object store
    without `**`, a level at a time to its depth, into the prefixes it can
    match. The source itself, to be listed here, when the wildcard leaves no
    prefix to start from (in the bucket's name)."""
    from .listing_tasks import lists_by_key

    match = re.compile(glob_translate(path)).match
    if not lists_by_key(fs):
        root = path[:first].rpartition("/")[0]
        return split.level(split.origin(source, fs, keep=match), root) if root else source
    if not first > path.find("/") > 0:
        return source
    bucket = path.partition("/")[0]
    root = f"{bucket}/{path[len(bucket) + 1:first]}"
    if "**" in path:
        return split.level(split.origin(source, fs, keep=match), root)
    segments = path.split("/")
    depth = path[first:].count("/")
    starts = [re.compile(glob_translate("/".join(segments[:len(segments) - depth + level]))).match
              for level in range(depth)]
    return split.level(split.origin(source, fs, keep=match,
                                    descend=lambda name, level: level < depth and starts[level](name)), root)


def _split_roots(sources: List[str], storage_options: Dict[str, Any], split: Any) -> Iterator[Any]:
    """The nodes of `split`'s walk for the remote sources (those without a
    wildcard a chunk of lines at a time, each chunk of one file system), and,
    as they are, the sources to be listed here instead (local ones)."""
    chunk: List[str] = []
    named: List[str] = []
    chunk_fs: Any = None

    def lines() -> Any:
        node = split.lines(split.origin(named[0], chunk_fs), list(chunk), list(named))
        chunk.clear()
        named.clear()
        return node

    for source in sources:
        protocol = fsspec.core.split_protocol(source)[0]
        item: Any = source
        if protocol is not None and not is_local(protocol):
            fs, path = fsspec.core.url_to_fs(source, **storage_options)
            first = _first_wildcard(path)
            if first is None:
                if chunk and (fs is not chunk_fs or len(chunk) == LINES_PER_TASK):
                    yield lines()
                chunk_fs = fs
                chunk.append(path)
                named.append(source)
                continue
            item = _split_glob(split, source, fs, path, first)
        if chunk:
            yield lines()
        yield item
    if chunk:
        yield lines()


def _walked(split: Any, roots: List[Any]) -> Iterator[Listed]:
    for walked in split.walk(roots):
        name, size, modified, etag = walked.found
        yield Listed(walked.origin.request["protocol"], name, walked.origin.fs.unstrip_protocol(name), size, None,
                     modified, etag)


def _split_listing(sources: List[str], storage_options: Dict[str, Any], split: Any,
                   sized: bool = True) -> Iterator[Listed]:
    """The objects of `sources`, the remote ones listed on the workers by `split`."""
    roots: List[Any] = []
    for item in _split_roots(sources, storage_options, split):
        if not isinstance(item, str):
            roots.append(item)
            continue
        yield from _walked(split, roots)
        roots = []
        yield from list_source(item, storage_options, sized)
    yield from _walked(split, roots)


def _root(source: str) -> str:
    """The folder (or the file) everything `source` names is under, ending in
    "/": a local path made absolute, a URL without its protocol, a glob's
    folder before its first wildcard."""
    protocol, named = fsspec.core.split_protocol(source)
    path = str(named)
    first = _first_wildcard(path)
    if first is not None:
        path = path[:first].rpartition("/")[0]
    if protocol is None or is_local(protocol):
        path = os.path.abspath(path or "/")
    return path.rstrip("/") + "/"


def _may_overlap(sources: List[str]) -> bool:
    """Whether an object could be named by two of `sources`: one's root is
    another's, or under it. Sorted with their trailing "/", the roots under a
    root come right after it, so neighbours tell. Only then does the listing
    keep every name it met (memory that grows with the store)."""
    roots = sorted(_root(source) for source in sources)
    return any(later.startswith(earlier) for earlier, later in zip(roots, roots[1:]))


def iter_sources(sources: Iterable[str], storage_options: Optional[Dict[str, Any]] = None,
                 split: Any = None, sized: bool = True) -> Iterator[Listed]:
    """Every object of every source, once each, in the order they are found.
    `split` (a kiv_audit.split_listing.SplitListing) lists the remote ones
    on its workers, in the same order; `sized`: see _walk_local."""
    sources = list(expand_lists(sources))
    found: Iterator[Listed]
    if split is None:
        found = (listed for source in sources for listed in list_source(source, storage_options or {}, sized))
    else:
        found = _split_listing(sources, storage_options or {}, split, sized)
    if not _may_overlap(sources):  # each object is under one source only
        yield from found
        return
    seen = set()
    for listed in found:
        key = (listed.protocol, listed.path)
        if key not in seen:
            seen.add(key)
            yield listed


def list_sources(sources: Iterable[str], storage_options: Optional[Dict[str, Any]] = None) -> List[Listed]:
    """Every object of every source, once each, sorted by file system and path."""
    return sorted(iter_sources(sources, storage_options), key=lambda listed: (listed.protocol, listed.path))
