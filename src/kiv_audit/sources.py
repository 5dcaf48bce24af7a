"""Turns the SOURCE arguments into the list of objects to audit.

A source is a local directory (walked), a file, a glob, or an fsspec URL
(`s3://bucket/prefix`, `file://...`); `@LIST` names a local file with one
source a line. Every listing is an `fs.find` on a prefix with sizes
(`detail=True`): a glob lists the prefix before its first wildcard and keeps
what matches, so no whole-bucket glob is ever sent. An object named by
several sources is listed once.
"""

import os
import re
from typing import NamedTuple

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
    size: int


def protocol_of(fs) -> str:
    return fs.protocol if isinstance(fs.protocol, str) else fs.protocol[0]


def is_local(protocol: str) -> bool:
    return protocol in ("file", "local")


def expand_lists(sources):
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


def _is_object(path: str, info: dict) -> bool:
    if info.get("type") == "file":
        return True
    # A local symbolic link is listed as "other": it is an object when it
    # leads to a file, as for kiv, or to nothing, which is then reported as
    # missing; a link to a folder is not followed.
    return bool(info.get("islink")) and (os.path.isfile(path) or not os.path.exists(path))


def _files(found: dict) -> dict:
    return {path: info["size"] for path, info in found.items() if _is_object(path, info)}


def _find(fs, root: str) -> dict:
    return _files(fs.find(root, detail=True))


def _glob(fs, pattern: str) -> dict:
    first = min(pattern.index(c) for c in WILDCARDS if c in pattern)
    root = pattern[:first].rpartition("/")[0] or "/"
    match = re.compile(glob_translate(pattern)).match
    return {path: size for path, size in _find(fs, root).items() if match(path)}


def list_source(source: str, storage_options: dict) -> list:
    """The objects of one source, as Listed records."""
    named_protocol = fsspec.core.split_protocol(source)[0]
    options = {} if named_protocol is None or is_local(named_protocol) else storage_options
    fs, path = fsspec.core.url_to_fs(source, **options)
    protocol = protocol_of(fs)
    local = is_local(protocol)
    if local:
        path = os.path.abspath(path)
    try:
        if any(c in path for c in WILDCARDS):
            found = _glob(fs, path)
        elif fs.isfile(path):
            found = {path: fs.size(path)}
        else:
            found = _find(fs, path)
            if not found and not fs.exists(path):
                raise FileNotFoundError(2, "No such file or directory")
    except OSError as exc:
        raise SourceError(source, exc.strerror or str(exc)) from None
    if local:
        return [Listed(protocol, p, p, size) for p, size in found.items()]
    return [Listed(protocol, p, fs.unstrip_protocol(p), size) for p, size in found.items()]


def list_sources(sources, storage_options=None) -> list:
    """Every object of every source, once each, sorted by file system and path."""
    unique = {}
    for source in expand_lists(sources):
        for listed in list_source(source, storage_options or {}):
            unique.setdefault((listed.protocol, listed.path), listed)
    return [unique[key] for key in sorted(unique)]
