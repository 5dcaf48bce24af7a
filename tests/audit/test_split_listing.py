"""A remote listing split on the workers, a level at a time, and a list's
lines resolved there: the same objects, in the same order, as one listing
on the command; and the command itself asking the store for nothing."""

import errno
import sys

import cloudpickle
import pytest
from conftest import BUCKET, run_audit, verdict

from kiv_audit import engine, split_listing
from kiv_audit.batches import make_batches
from kiv_audit.dataset import fingerprint
from kiv_audit.sources import SourceError, iter_sources

# The functions that make the workers fail travel whole: the workers cannot import this module.
cloudpickle.register_pickle_by_value(sys.modules[__name__])

# Objects at every level, with names that sort around "/" ("a-1" < "a/..." <
# "a0"), an object beside a prefix of the same name ("a" and "a/"), a level
# of one prefix only, and a name beyond ASCII.
NESTED = ["a", "a-1", "a/x", "a/b", "a/b-1", "a/b/c", "a/b/d/e", "a/b/d/f", "a/b/d0", "a/b0", "a/b0/g",
          "a0", "a0/y", "b", "b/c/d/e/f", "z/é", "z/é-", "z/é/1"]


@pytest.fixture(scope="module")
def blob(small_store):
    return (small_store.mirror / "golden" / "worked.kiv").read_bytes()


@pytest.fixture(scope="module")
def nested(s3, blob):
    prefix = f"{BUCKET}/nested"
    s3.pipe({f"{prefix}/{key}": blob for key in NESTED})
    return f"s3://{prefix}"


def records(listed):
    return [(item.protocol, item.path, item.shown_as, item.size, item.modified, item.etag) for item in listed]


@pytest.fixture
def split_of(client, storage_options):
    """Makes SplitListings on the cluster whose workers were given the storage options, as a run does."""
    with engine.given_to_workers(client, storage_options) as name:
        yield lambda retries=0, **kwargs: split_listing.SplitListing(client, name, retries, **kwargs)


@pytest.fixture
def submitted(monkeypatch):
    """The requests of the listing tasks the command submits."""
    requests = []
    real = split_listing.SplitListing._submit

    def submit(self, node):
        requests.append(node.request)
        real(self, node)

    monkeypatch.setattr(split_listing.SplitListing, "_submit", submit)
    return requests


@pytest.fixture
def command_requests(monkeypatch):
    """The requests the command's own S3 file system sends."""
    import s3fs

    sent = []
    real = s3fs.S3FileSystem._call_s3

    async def call(fs, method, *args, **kwargs):
        sent.append((method, kwargs.get("Prefix", kwargs.get("Key"))))
        return await real(fs, method, *args, **kwargs)

    monkeypatch.setattr(s3fs.S3FileSystem, "_call_s3", call)
    return sent


@pytest.mark.parametrize("page_keys, explore", [
    (None, split_listing.EXPLORE),    # the whole tree in one task
    (None, None),                     # one level a task
    (2, split_listing.EXPLORE),       # pages of two keys: levels go on, in their places, in further tasks
    (2, {"requests": 3, "in_flight": 2, "entries": 5}),   # a task explores only part of the tree below it
])
def test_a_nested_prefix_split_on_the_workers_gives_what_one_find_gives(
        page_keys, explore, nested, s3, client, split_of, storage_options, submitted, command_requests, monkeypatch):
    s3.invalidate_cache()
    found = s3.find(nested, detail=True)
    monkeypatch.setattr(split_listing, "PAGE_KEYS", page_keys)
    monkeypatch.setattr(split_listing, "PAGES_PER_TASK", 1)
    monkeypatch.setattr(split_listing, "EXPLORE", explore)
    sequential = list(iter_sources([nested], storage_options))
    command_requests.clear()
    client.run(_watch)
    try:
        split = list(iter_sources([nested], storage_options, split_of(window=3)))
    finally:
        listed = [prefix for seen in client.run(_unwatch).values() for prefix in seen]
    assert [item.path for item in split] == list(found) == [f"{nested[5:]}/{key}" for key in sorted(NESTED)]
    assert [item.size for item in split] == [found[path]["size"] for path in found]
    assert records(split) == records(sequential)
    assert all(item.etag and item.modified for item in split)
    # The command asked the store for nothing; the workers listed every prefix.
    assert command_requests == []
    assert set(listed) == {"nested/"} | {f"nested/{key[:at + 1]}" for key in NESTED
                                        for at, char in enumerate(key) if char == "/"}
    levels = [request for request in submitted if request["task"] == "level"]
    if not page_keys:
        assert len(levels) == (1 if explore else len(set(listed)))  # the whole tree in one task, or a task a level
    assert bool(page_keys) == any(request["resume"] for request in levels)
    # Hence the same batches, numbered alike, with the fingerprints --resume matches.
    cut = [make_batches(listed, 3, storage_options) for listed in (sequential, split)]
    assert [(b["id"], b["paths"], fingerprint(b)) for b in cut[0]] == \
        [(b["id"], b["paths"], fingerprint(b)) for b in cut[1]]


def test_an_audit_on_a_cluster_lists_there_and_gives_one_row_per_object(nested, client, storage_options,
                                                                         submitted, command_requests):
    inventory = engine.run([nested], client=client, batch_size=4, storage_options=storage_options)
    rows = inventory.table.to_pylist()
    assert [row["path"] for row in rows] == [f"{nested}/{key}" for key in sorted(NESTED)]
    assert {verdict(row) for row in rows} == {"OK"}
    assert submitted and command_requests == []


def test_a_glob_split_on_the_workers_lists_its_literal_prefix_to_its_depth(s3, blob, split_of, storage_options,
                                                                          submitted, command_requests):
    keys = ["2026-01/a.kiv", "2026-01/b.txt", "2026-01/deep/c.kiv", "2026-02/d.kiv", "2025-12/e.kiv",
            "2026-f.kiv", "other/2026-01/g.kiv"]
    s3.pipe({f"{BUCKET}/split-globbed/{key}": blob for key in keys})
    for pattern in ("2026-*/*.kiv", "2026-0[12]/*", "*/2026-01/*.kiv", "2026-01/**"):
        source = f"s3://{BUCKET}/split-globbed/{pattern}"
        expected = records(iter_sources([source], storage_options))
        submitted.clear()
        command_requests.clear()
        listed = list(iter_sources([source], storage_options, split_of()))
        assert records(listed) == expected and command_requests == [], pattern
        literal = f"{BUCKET}/split-globbed/{pattern.split('*')[0].split('[')[0]}"
        assert listed and all(request["path"].startswith(literal) for request in submitted), (pattern, submitted)
        if "**" not in pattern:
            assert all("deep" not in request["path"] for request in submitted), (pattern, submitted)
    assert command_requests == []


def test_a_folder_of_a_file_system_without_keys_is_split_by_ls(split_of, tmp_path_factory):
    """Any fsspec file system with `ls`: here the workers' own disk, through fsspec."""
    from fsspec.implementations.local import LocalFileSystem

    root = tmp_path_factory.mktemp("by-ls")
    for key in NESTED:
        if any(other.startswith(f"{key}/") for other in NESTED):  # a folder and a file cannot share a name
            key += ".kiv"
        (root / key).parent.mkdir(parents=True, exist_ok=True)
        (root / key).write_bytes(key.encode())
    fs = LocalFileSystem()
    split = split_of()
    walked = [(w.found[0], w.found[1]) for w in split.walk([split.level(split.origin(str(root), fs), str(root))])]
    assert walked == [(path, info["size"]) for path, info in fs.find(str(root), detail=True).items()]
    assert len(walked) == len(NESTED)


def test_a_large_list_is_resolved_on_the_workers_in_line_order(s3, blob, client, split_of, storage_options, tmp_path,
                                                              submitted, command_requests, monkeypatch):
    prefix = f"{BUCKET}/listed"
    keys = [f"{i:05d}.kiv" for i in range(2500)]
    s3.pipe({f"{prefix}/{key}": blob[:len(blob) - i % 2] for i, key in enumerate(keys)})
    s3.pipe({f"{prefix}-dir/{key}": blob for key in ("x.kiv", "y/z.kiv")})
    lines = [f"s3://{prefix}/{key}" for key in reversed(keys)]
    lines[1000:1000] = [f"s3://{prefix}-dir", lines[0]]  # a prefix, and a line met twice
    listing = tmp_path / "objects.txt"
    listing.write_text("\n".join(lines) + "\n")
    sequential = list(iter_sources([f"@{listing}"], storage_options))
    command_requests.clear()
    split = list(iter_sources([f"@{listing}"], storage_options, split_of()))
    assert records(split) == records(sequential)
    assert len(split) == len(keys) + 2
    chunks = [request for request in submitted if request["task"] == "lines"]
    assert [len(request["paths"]) for request in chunks] == [1000, 1000, 502]
    assert command_requests == []

    command_requests.clear()
    inventory = engine.run([f"@{listing}"], client=client, storage_options=storage_options)
    rows = {row["path"]: row for row in inventory.table.to_pylist()}
    assert len(rows) == inventory.table.num_rows == len(keys) + 2
    assert {verdict(rows[f"s3://{prefix}/{key}"]) == "OK" for key in keys[::2]} == {True}
    assert {rows[f"s3://{prefix}/{key}"]["valid"] for key in keys[1::2]} == {False}
    assert command_requests == []


def test_a_missing_line_stops_the_run_as_it_does_when_listed_here(s3, blob, split_of, storage_options, tmp_path):
    s3.pipe(f"{BUCKET}/missing/present.kiv", blob)
    listing = tmp_path / "objects.txt"
    listing.write_text(f"s3://{BUCKET}/missing/present.kiv\ns3://{BUCKET}/missing/none\n")
    with pytest.raises(SourceError) as here:
        list(iter_sources([f"@{listing}"], storage_options))
    found = []
    with pytest.raises(SourceError) as there:
        found.extend(iter_sources([f"@{listing}"], storage_options, split_of()))
    assert str(there.value) == str(here.value) == f"s3://{BUCKET}/missing/none: No such file or directory"
    assert [item.path for item in found] == [f"{BUCKET}/missing/present.kiv"]


def _watch(denied=None):
    """Makes this process's S3 file systems record the prefixes they list and
    fail to list `denied`."""
    import s3fs

    real = s3fs.S3FileSystem.__dict__.get("_unwatched", s3fs.S3FileSystem._call_s3)
    listed = []

    async def call(fs, method, *args, **kwargs):
        if method == "list_objects_v2":
            listed.append(kwargs.get("Prefix"))
            if kwargs.get("Prefix") == denied:
                raise PermissionError(errno.EACCES, "Access Denied")
        return await real(fs, method, *args, **kwargs)

    s3fs.S3FileSystem._call_s3, s3fs.S3FileSystem._unwatched, s3fs.S3FileSystem._listed = call, real, listed


def _unwatch():
    """What this process listed since _watch, which it undoes."""
    import s3fs

    s3fs.S3FileSystem._call_s3 = s3fs.S3FileSystem.__dict__.get("_unwatched", s3fs.S3FileSystem._call_s3)
    return list(getattr(s3fs.S3FileSystem, "_listed", []))


@pytest.fixture
def denied_on_the_workers(client):
    """The workers fail to list one sub-prefix of the nested store."""
    client.run(_watch, "nested/a/b/")
    yield
    client.run(_unwatch)


def test_a_sub_prefix_that_cannot_be_listed_stops_the_run_with_the_source_error(
        nested, client, split_of, storage_options, scheduler, s3_options_args, denied_on_the_workers, monkeypatch):
    # What the command says when it cannot list the source itself.
    monkeypatch.setattr(split_listing, "PAGES_PER_TASK", 1)
    _watch("nested/")
    try:
        with pytest.raises(SourceError) as here:
            list(iter_sources([nested], storage_options))
    finally:
        _unwatch()
    assert str(here.value) == f"{nested}: Access Denied"
    found = []
    with pytest.raises(SourceError) as there:
        found.extend(iter_sources([nested], storage_options, split_of(retries=1)))
    assert str(there.value) == str(here.value)
    # What comes before the failing prefix in key order was listed. The
    # prefix was tried once by the task above it, in passing, then by a task
    # of its own, which was tried twice.
    assert [item.path.removeprefix(f"{nested[5:]}/") for item in found] == ["a", "a-1", "a/b", "a/b-1"]
    assert sum(seen.count("nested/a/b/") for seen in client.run(_unwatch).values()) == 3
    client.run(_watch, "nested/a/b/")

    result = run_audit("--scheduler", scheduler, *s3_options_args, "--retries", "0", "--json", nested)
    assert result.returncode == 2, result.stderr
    assert result.stderr.strip().splitlines()[-1] == f"kiv-audit: {nested}: Access Denied"
    assert not result.stdout


def test_workers_that_cannot_reach_the_store_to_list_it_stop_the_run_with_one_message(client, nested):
    # Sent to an address where nothing listens, as workers without
    # credentials are refused: not the store's answer, but the workers' lack.
    nowhere = {"endpoint_url": "http://127.0.0.1:9", "config_kwargs": {"retries": {"max_attempts": 1}}}
    with engine.given_to_workers(client, nowhere) as name:
        with pytest.raises(engine.StorageUnreadable) as raised:
            list(iter_sources([nested], nowhere, split_listing.SplitListing(client, name, 0)))
    message = str(raised.value)
    assert message.startswith(f"the workers cannot read {nested}: EndpointConnectionError: ")
    assert "http://127.0.0.1:9" in message
    assert message.endswith("; give the workers credentials or pass --storage-option")
