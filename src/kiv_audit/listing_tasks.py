"""The listing's tasks on the workers: one level of a remote prefix, and the
objects named by a chunk of a list's lines.

A prefix is listed a level at a time with the delimiter "/", each level of
each sub-prefix a task of its own, so that the workers list a store's
folders side by side while the command only merges what they find
(kiv_audit.split_listing). A task's request and its result are plain values;
the file system is opened on the worker with the options the worker was
given (kiv_audit.credentials), never with options carried in the task. An
entry of a result is one of

    ["o", path, size, modified, etag]   an object
    ["p", path]                         a sub-prefix, itself to be listed
    ["r", path, resume]                 the rest of a level, from where a page left off
    ["x", text]                         a line that names nothing, and why

A level's entries come in the order one listing of the whole prefix gives
its objects (key order): the keys under a sub-prefix "p/x/" are a contiguous
range of that order, so the sub-prefix sorts among the level's objects by
its name with its "/", and its own objects take its place.
"""

import asyncio
import errno
import json
import os
from typing import Any, Dict, Iterator, List, Optional

import fsspec
from fsspec.asyn import AsyncFileSystem, sync

from . import CONCURRENCY
from .credentials import resolve
from .sources import protocol_of, remote_found

OBJECT, PREFIX, RESUME, MISSING = "o", "p", "r", "x"

Entry = List[Any]
# Where a level's listing goes on: the request arguments of its next page.
Resume = Optional[Dict[str, str]]


def filesystem(request: Dict[str, Any]) -> Any:
    options = resolve(request.get("storage_options"), request.get("options_name"))
    return fsspec.filesystem(request["protocol"], **options)


def lists_by_key(fs: Any) -> bool:
    """Whether `fs` is an object store listed by its own requests (s3fs), a
    page at a time from any prefix, rather than by `fs.ls` of a folder."""
    return protocol_of(fs) in ("s3", "s3a") and hasattr(fs, "_call_s3")


def level_path(fs: Any, path: str) -> str:
    """The level task's path of everything under `path`: in an object store
    the bucket and the key prefix with its "/" (none for a whole bucket)."""
    return path.strip("/") + "/" if lists_by_key(fs) else path


def _order(entry: Entry) -> str:
    name: str = entry[1]
    return name if entry[0] == OBJECT or name.endswith("/") else name + "/"


async def _s3_level(fs: Any, path: str, resume: Resume, pages: int, page_keys: Optional[int]) -> List[Entry]:
    """Up to `pages` pages of one delimited listing of the level task's
    `path`, from `resume`, sorted; then where it goes on, if it does."""
    bucket, _, prefix = path.partition("/")
    kwargs: Dict[str, Any] = dict(Bucket=bucket, Prefix=prefix, Delimiter="/", **fs.req_kw, **(resume or {}))
    if page_keys:
        kwargs["MaxKeys"] = page_keys
    entries: List[Entry] = []
    for _ in range(pages):
        page = await fs._call_s3("list_objects_v2", **kwargs)
        entries.extend([PREFIX, f"{bucket}/{common['Prefix']}"] for common in page.get("CommonPrefixes", []))
        for content in page.get("Contents", []):
            if not content["Key"].endswith("/"):  # a folder's marker is no object of the store
                entries.append([OBJECT, *remote_found(f"{bucket}/{content['Key']}",
                                                      dict(content, size=content["Size"]))])
        if not page.get("IsTruncated"):
            break
        kwargs["ContinuationToken"] = page["NextContinuationToken"]
    entries.sort(key=_order)
    if page.get("IsTruncated"):
        entries.append([RESUME, path, {"ContinuationToken": kwargs["ContinuationToken"]}])
    return entries


async def _s3_tree(fs: Any, request: Dict[str, Any]) -> List[Entry]:
    """The level of the request's "path" and, with "explore", the first page of
    as many levels below it as its budget allows, listed concurrently a
    group at a time in the order the walk meets them, each in its
    sub-prefix's place: a store of many small folders then costs a task per
    hundreds of folders, not one per folder."""
    pages, page_keys, explore = request["pages"], request.get("page_keys"), request.get("explore")
    top = await _s3_level(fs, request["path"], request.get("resume"), pages, page_keys)
    if not explore:
        return top
    below: Dict[str, List[Entry]] = {}
    requests, held, widest = explore["requests"], len(top), len(top)
    bound = asyncio.Semaphore(explore["in_flight"])

    async def first_page(path: str) -> Optional[List[Entry]]:
        async with bound:
            try:
                return await _s3_level(fs, path, None, 1, page_keys)
            except Exception:  # noqa: BLE001  left to a task of its own, which fails (or not) in its place
                return None

    frontier = [entry[1] for entry in top if entry[0] == PREFIX]
    while frontier and requests > 0 and held < explore["entries"]:
        # As many as the entries still allowed hold, at the widest level's size.
        count = min(requests, max(1, (explore["entries"] - held) // max(widest, 1)))
        taken, frontier = frontier[:count], frontier[count:]
        listed = await asyncio.gather(*(first_page(path) for path in taken))
        requests -= len(taken)
        explored = [(path, entries) for path, entries in zip(taken, listed) if entries is not None]
        for path, entries in explored:
            below[path] = entries
            held += len(entries)
            widest = max(widest, len(entries))
        frontier = [entry[1] for _, entries in explored for entry in entries if entry[0] == PREFIX] + frontier

    def placed(entries: List[Entry]) -> Iterator[Entry]:
        for entry in entries:
            if entry[0] == PREFIX and entry[1] in below:
                yield from placed(below[entry[1]])
            else:
                yield entry

    return list(placed(top))


def _ls_level(fs: Any, path: str) -> List[Entry]:
    # fsspec keeps listings of a file system object (shared within a process)
    # and may answer from them: an audit lists what the store holds now.
    fs.invalidate_cache(path)
    entries: List[Entry] = []
    for info in fs.ls(path, detail=True):
        name = info["name"].rstrip("/")
        if info["type"] == "directory" and name != path.rstrip("/"):
            entries.append([PREFIX, name])
        elif info["type"] == "file":
            entries.append([OBJECT, *remote_found(info["name"], info)])
    return entries


def list_level(data: bytes) -> Dict[str, Any]:
    """The task of one level: {"entries"} of the request's "path", sorted. An
    object store's level comes a few pages ("pages") at a time, a "r" entry
    last saying where the next task goes on; with "explore", levels below
    it come in their places too (_s3_tree)."""
    request = json.loads(data)
    fs = filesystem(request)
    if lists_by_key(fs):
        entries = sync(fs.loop, _s3_tree, fs, request)
    else:
        entries = sorted(_ls_level(fs, request["path"]), key=_order)
    return {"entries": entries}


async def _infos(fs: Any, paths: List[str], limit: int) -> List[Any]:
    bound = asyncio.Semaphore(limit)

    async def info(path: str) -> Any:
        async with bound:
            try:
                return await fs._info(path)
            except Exception as exc:  # noqa: BLE001  the line's entry says what it was
                return exc

    return list(await asyncio.gather(*(info(path) for path in paths)))


def _blocking_info(fs: Any, path: str) -> Any:
    try:
        return fs.info(path)
    except Exception as exc:  # noqa: BLE001  the line's entry says what it was
        return exc


def _line_entry(fs: Any, path: str, info: Any) -> Entry:
    if isinstance(info, FileNotFoundError):
        return [MISSING, os.strerror(errno.ENOENT)]
    if isinstance(info, BaseException) or info.get("type") != "file":
        # Listed as a prefix, whose listing says what else may be wrong.
        return [PREFIX, level_path(fs, path)]
    return [OBJECT, *remote_found(path, info)]


def resolve_lines(data: bytes) -> Dict[str, Any]:
    """The task of a chunk of lines ("paths", of one file system): an entry
    for each line in their order, its object, the prefix to list under it,
    or why it names nothing; up to "concurrency" requests in flight where
    the file system can."""
    request = json.loads(data)
    fs = filesystem(request)
    paths: List[str] = request["paths"]
    for path in paths:
        fs.invalidate_cache(path)
    if isinstance(fs, AsyncFileSystem):
        infos = sync(fs.loop, _infos, fs, paths, request.get("concurrency") or CONCURRENCY)
    else:
        infos = [_blocking_info(fs, path) for path in paths]
    return {"entries": [_line_entry(fs, path, info) for path, info in zip(paths, infos)]}
