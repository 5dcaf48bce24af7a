"""verify_files() and verify_buffers(): each row equals what open() and
verify() say of the same bytes, with from_bytes's texts; a file that cannot be
read is that row's error, never an exception."""

import inspect
import io
import json
import os
import shutil
import tempfile
import threading
import warnings
from pathlib import Path

import pytest

import container_parts as parts
import kiv_binary_format as kbf
from conftest import VECTORS

MANIFEST = json.loads((VECTORS / "manifest.json").read_text(encoding="utf-8"))["vectors"]

HEAD = ["version", "algorithm_id", "algorithm", "flags", "has_compression", "has_streaming", "has_additional_auth",
        "has_experimental", "metadata_length", "data_length", "iv_length", "tag_length", "kem_public_key_length",
        "kem_ciphertext_length", "sig_public_key_length", "signature_length", "compression_algorithm",
        "compression_level", "compression_original_size", "custom_keys", "canonical"]
COLUMNS = ["path", "size", "valid", "error", "error_kind", *HEAD[:10], "checksum", *HEAD[10:]]
# A local file's columns: the buffers' and its modification time.
FILE_COLUMNS = [*COLUMNS, "modified"]
SIZE_CHANGED = "file changed size while being read"


def expected_row(data: bytes) -> dict:
    """The row of one container, from the streaming reader's attributes (the
    head filled once open() accepted it, as the inventory fills it)."""
    row = dict.fromkeys(COLUMNS[1:])
    row.update(size=len(data), valid=False)
    try:
        reader = kbf.open(io.BytesIO(data))
    except RuntimeError as exc:
        row.update(error=str(exc), error_kind=kind_of(data))
        return row
    meta, flags = reader.metadata, reader.flags
    kem, sig, comp = meta.kem_params, meta.sig_params, meta.compression_params
    row.update(version=kbf.KIV_BINARY_VERSION, algorithm_id=reader.algorithm.id, algorithm=reader.algorithm.name,
               flags=int(flags), has_compression=flags.has_compression, has_streaming=flags.has_streaming,
               has_additional_auth=flags.has_additional_auth, has_experimental=flags.has_experimental,
               metadata_length=len(data) - reader.data_length - 52, data_length=reader.data_length,
               iv_length=len(meta.enc_params.iv), tag_length=len(meta.enc_params.tag),
               kem_public_key_length=kem and len(kem.public_key), kem_ciphertext_length=kem and len(kem.ciphertext),
               sig_public_key_length=sig and len(sig.public_key), signature_length=sig and len(sig.signature),
               compression_algorithm=comp and comp.algorithm, compression_level=comp and comp.level,
               compression_original_size=comp and comp.original_size, custom_keys=sorted(meta.custom),
               canonical=data[12:len(data) - reader.data_length - 40] == meta.to_json().encode())
    try:
        reader.verify()
    except RuntimeError as exc:
        row.update(error=str(exc), error_kind=kind_of(data))
        return row
    row.update(valid=True, checksum=data[-32:].hex())
    return row


# The display text's start for each fault kind a reader can meet.
KIND_BY_TEXT = {"Binary format error: ": "InvalidFormat", "Unknown algorithm: ": "UnknownAlgorithm",
                "Checksum validation failed": "ChecksumMismatch", "Invalid magic bytes": "InvalidMagic", "Unsupported version: ": "UnsupportedVersion",
                "Metadata validation error: ": "MetadataValidation"}


def kind_of(data: bytes) -> str:
    """The fault's kind, told by from_bytes's text for it."""
    with pytest.raises(RuntimeError) as refused:
        kbf.KivBinaryFormat.from_bytes(data)
    text = str(refused.value)
    kinds = [kind for start, kind in KIND_BY_TEXT.items() if text.startswith(start)]
    assert len(kinds) == 1, text
    return kinds[0]


def rows(columns: dict) -> list:
    """The rows, each file's "modified" checked against its stat and dropped."""
    assert len({len(values) for values in columns.values()}) == 1
    got = [dict(zip(columns, values)) for values in zip(*columns.values())]
    for row in got:
        if "modified" in row:
            modified = row.pop("modified")
            # None only where the file was not opened: it is the fstat of the descriptor read.
            if modified is not None or row["valid"]:
                assert modified == os.stat(row["path"]).st_mtime_ns, row
    return got


def io_row(path, size, error) -> dict:
    return {**dict.fromkeys(COLUMNS), "path": path, "size": size, "valid": False, "error": error, "error_kind": "io"}


def test_every_golden_vector_as_open_and_from_bytes_see_it():
    paths = [str(VECTORS / v["file"]) for v in MANIFEST]
    got = kbf.verify_files(paths)
    assert list(got) == FILE_COLUMNS
    for vector, row, path in zip(MANIFEST, rows(got), paths):
        assert row == {"path": path, **expected_row((VECTORS / vector["file"]).read_bytes())}, vector["name"]
        assert row["valid"] == vector["valid"] and row["error"] == vector["error"], vector["name"]
        if vector["valid"]:
            assert row["canonical"] == vector["canonical"], vector["name"]


def test_buffers_give_the_rows_of_files_without_the_path():
    blobs = [(VECTORS / v["file"]).read_bytes() for v in MANIFEST]
    # bytes, a bytearray and a memoryview: any bytes-like object.
    kinds = [bytes, bytearray, memoryview]
    got = kbf.verify_buffers([kinds[i % 3](blob) for i, blob in enumerate(blobs)])
    assert list(got) == COLUMNS[1:]
    assert rows(got) == [expected_row(blob) for blob in blobs]


def damaged_variants() -> dict:
    good = parts.container(parts.metadata_text(custom={"b": b"1", "a": b"2"}), b"x" * 100)
    last = good[:-1] + bytes([good[-1] ^ 1])
    return {"valid": good, "checksum": last, "magic": b"XXXX" + good[4:], "too_short": good[:20], "empty": b""}


@pytest.mark.parametrize("name", list(damaged_variants()))
def test_a_file_and_its_buffer_agree_with_open(tmp_path, name):
    data = damaged_variants()[name]
    path = tmp_path / "object.kiv"
    path.write_bytes(data)
    assert rows(kbf.verify_files([path])) == [{"path": str(path), **expected_row(data)}]
    assert rows(kbf.verify_buffers([data])) == [expected_row(data)]


def test_a_file_of_several_reads_is_verified_whole(tmp_path):
    # Over 1 MiB, so read in pieces; damaged in its last byte and then in its first payload byte.
    good = parts.container(data=os.urandom((5 << 19) + 7))
    path = tmp_path / "large.kiv"
    for data in (good, good[:-1] + bytes([good[-1] ^ 1]), good[:70] + bytes([good[70] ^ 1]) + good[71:]):
        path.write_bytes(data)
        assert rows(kbf.verify_files([path])) == [{"path": str(path), **expected_row(data)}]


def test_io_failures_are_rows(tmp_path):
    missing, folder, fifo = tmp_path / "missing.kiv", tmp_path / "folder", tmp_path / "fifo"
    folder.mkdir()
    os.mkfifo(fifo)
    good = tmp_path / "good.kiv"
    good.write_bytes(parts.container())
    result = {}
    # A FIFO with no writer must not block the call: run it where a hang shows.
    worker = threading.Thread(target=lambda: result.update(kbf.verify_files([missing, folder, fifo, good, "/dev/null"])))
    worker.start()
    worker.join(30)
    assert not worker.is_alive(), "verify_files blocked on a FIFO"
    got = rows(result)
    assert got[:3] == [io_row(str(missing), None, "No such file or directory"), io_row(str(folder), None, "Is a directory"),
                       io_row(str(fifo), None, "not a regular file")]
    assert got[3]["valid"] and got[4] == io_row("/dev/null", None, "not a regular file")
    assert result["modified"][:3] == [None, None, None] and result["modified"][4] is None


def as_unprivileged(call):
    """call() in a child process that cannot read a file of mode 0 (root
    gives up its rights there), its JSON result back."""
    if os.geteuid() != 0:
        return call()
    read_end, write_end = os.pipe()
    with warnings.catch_warnings():  # the child only makes this one call and exits
        warnings.simplefilter("ignore", DeprecationWarning)
        child = os.fork()
    if child == 0:
        try:
            os.close(read_end)
            os.setgid(65534)
            os.setuid(65534)
            os.write(write_end, json.dumps(call()).encode())
        finally:
            os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        result = pipe.read()
    os.waitpid(child, 0)
    return json.loads(result)


def test_permission_denied_is_a_row(tmp_path):
    locked = tmp_path / "locked.kiv"
    locked.write_bytes(parts.container())
    locked.chmod(0)
    got = as_unprivileged(lambda: kbf.verify_files([str(locked)], [117]))
    assert rows(got) == [io_row(str(locked), 117, "Permission denied")]


@pytest.fixture
def open_folder():
    """A folder that any user can look into, as pytest's own are not (the
    unprivileged child of as_unprivileged must reach it)."""
    folder = Path(tempfile.mkdtemp(dir="/tmp"))
    folder.chmod(0o755)
    yield folder
    shutil.rmtree(folder)


def test_files_of_many_folders_each_fail_as_their_whole_path_does(open_folder):
    """Files are opened from their folder, which the next file of the same
    folder shares: whatever the folders, each row is what opening the file
    by its whole path gives."""
    tmp_path = open_folder
    good = parts.container()
    for name in ("a", "b", "shut"):
        (tmp_path / name).mkdir()
        (tmp_path / name / "x.kiv").write_bytes(good)
    (tmp_path / "link").symlink_to(tmp_path / "a")
    (tmp_path / "shut").chmod(0o600)  # readable, but no name in it can be looked up
    (tmp_path / "plain.kiv").write_bytes(good)
    names = ["a/x.kiv", "b/x.kiv", "a/x.kiv", "a/missing.kiv", "link/x.kiv", "b/../a/x.kiv", "a/.", "a/..",
             "plain.kiv/x.kiv", "nowhere/x.kiv", "shut/x.kiv", "a/x.kiv", "shut/x.kiv", "a//x.kiv", "a/"]
    paths = [str(tmp_path / name) for name in names] + ["/", "//", os.path.relpath(tmp_path / "a" / "x.kiv")]

    def verdicts():
        got = kbf.verify_files(paths)
        expected = []
        for path in paths:
            try:
                os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
            except OSError as exc:
                expected.append(exc.strerror)
                continue
            expected.append("OK" if os.path.isfile(path) else "Is a directory")
        return [got["error"][i] or "OK" for i in range(len(paths))], expected

    got, expected = as_unprivileged(verdicts)
    assert got == expected
    assert expected[10] == "Permission denied" and expected[8] == "Not a directory"


def test_sizes_given_are_what_each_file_is_held_to(tmp_path):
    good = parts.container()
    n = len(good)
    files = {"good.kiv": good, "bad.kiv": good[:-1] + bytes([good[-1] ^ 1]),
             "grown.kiv": good + b"more", "shrunk.kiv": good[:-10], "bad_grown.kiv": good[:-1] + bytes([good[-1] ^ 1]) + b"more"}
    for name, data in files.items():
        (tmp_path / name).write_bytes(data)
    cases = [  # (file, size given, what the row says)
        ("good.kiv", n, None),
        ("good.kiv", None, None),  # the file's own size
        ("grown.kiv", n, SIZE_CHANGED),  # it grew since it was listed
        ("shrunk.kiv", n, SIZE_CHANGED),  # it shrank
        ("grown.kiv", None, "Binary format error: Length mismatch: expected 117 bytes, got 121"),
        ("bad_grown.kiv", n, "Checksum validation failed"),  # a fault in the listed bytes wins over the growth
        ("good.kiv", n - 1, "Binary format error: Length mismatch: expected 117 bytes, got 116"),
        ("good.kiv", 20, "Binary format error: Buffer too small: 20 bytes, minimum 52"),
    ]
    got = rows(kbf.verify_files([tmp_path / c[0] for c in cases], [c[1] for c in cases]))
    for (name, size, error), row in zip(cases, got):
        assert (row["size"], row["error"], row["valid"]) == (size or len(files[name]), error, error is None), (name, size)
        if error == SIZE_CHANGED:
            assert row == io_row(str(tmp_path / name), size, SIZE_CHANGED)
        elif size is not None:
            assert row == {"path": str(tmp_path / name), **expected_row(files[name][:size])}


def test_checks_of_the_arguments():
    with pytest.raises(TypeError) as refused:
        kbf.verify_files("a.kiv")
    assert str(refused.value) == "argument 'paths': expected a sequence, not str"
    with pytest.raises(ValueError) as refused:
        kbf.verify_files(["a.kiv", "b.kiv"], [1])
    assert str(refused.value) == "sizes must have one item for each path"
    with pytest.raises(OverflowError):
        kbf.verify_files(["a.kiv"], [-1])
    with pytest.raises(ValueError) as refused:
        kbf.verify_files(["a\0b"])
    assert str(refused.value) == "embedded null byte"
    with pytest.raises(TypeError) as refused:
        kbf.verify_buffers(b"container")
    assert str(refused.value) == "argument 'buffers': expected a sequence, not bytes"
    with pytest.raises(TypeError):
        kbf.verify_buffers(["text"])
    assert kbf.verify_files([]) == dict.fromkeys(FILE_COLUMNS, []) and kbf.verify_buffers(()) == dict.fromkeys(COLUMNS[1:], [])


def test_two_threads_at_once_each_get_their_own_rows(tmp_path):
    variants = damaged_variants()
    paths = []
    for name, data in variants.items():
        (tmp_path / name).write_bytes(data)
        paths.append(tmp_path / name)
    expected = kbf.verify_files(paths * 200)
    results = [None, None]

    def run(i):
        results[i] = kbf.verify_files(paths * 200)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [expected, expected]


def test_metadata_longer_than_the_limit_is_refused_before_it_is_read(tmp_path):
    default = inspect.signature(kbf.verify_files).parameters["max_metadata_length"].default
    assert default == inspect.signature(kbf.verify_buffers).parameters["max_metadata_length"].default == 16 << 20
    over = tmp_path / "over.kiv"
    with open(over, "wb") as f:
        f.write(parts.prefix(b"", b"", metadata_length=default + 1)[:12])
        f.truncate(12 + default + 1 + 40)  # sparse: room for the text, none of it read
    good = parts.container()
    m = len(good) - 57  # the metadata length of the 5-byte payload's container
    (tmp_path / "good.kiv").write_bytes(good)
    cases = [  # (file, limit given, error)
        ("over.kiv", None, f"Binary format error: Metadata length {default + 1} exceeds the limit of {default} bytes"),
        ("good.kiv", m, None),
        ("good.kiv", m - 1, f"Binary format error: Metadata length {m} exceeds the limit of {m - 1} bytes"),
        ("good.kiv", 0, f"Binary format error: Metadata length {m} exceeds the limit of 0 bytes"),
    ]
    for name, limit, error in cases:
        given = {} if limit is None else {"max_metadata_length": limit}
        row, = rows(kbf.verify_files([tmp_path / name], **given))
        assert (row["valid"], row["error"]) == (error is None, error), (name, limit)
        if error is not None:
            assert row == {**io_row(str(tmp_path / name), row["size"], error), "error_kind": "InvalidFormat"}
            if name == "good.kiv":
                assert rows(kbf.verify_buffers([good], **given)) == [{k: v for k, v in row.items() if k != "path"}]
    with pytest.raises(TypeError):
        kbf.verify_files([], None, 5)  # keyword-only
