"""ContainerReader and ContainerWriter as io's raw streams: what the standard
library builds on them, their io attributes, their lock, their life with the
garbage collector, and the bytes they hash always being the bytes they pass."""

import errno
import gc
import hashlib
import io
import os
import resource
import shutil
import sys
import tarfile
import threading
import warnings
import weakref

import pytest

import kiv_binary_format as kbf
from kiv_binary_format import Algorithm, EncParameters, KivBinaryFormat, KivMetadata

META = KivMetadata(EncParameters(b"\x01" * 12, b"\x02" * 16), None, None, None)
TEXT = b"".join(b"line %d of the payload\n" % i for i in range(2000))


def container(payload=TEXT):
    return KivBinaryFormat(Algorithm("ml-kem-768"), META, payload).to_bytes()


@pytest.fixture
def path(tmp_path):
    target = tmp_path / "c.kiv"
    target.write_bytes(container())
    return target


def tar_of(files):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w") as tar:
        for name, data in files.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


def read_tar_stream(reader):
    with tarfile.open(fileobj=reader, mode="r|") as tar:
        return {member.name: tar.extractfile(member).read() for member in tar}


# What the standard library makes of a reader: (name, what it returns from an open reader, expected).
USES = [
    ("TextIOWrapper", lambda r: io.TextIOWrapper(r, encoding="ascii").read(), TEXT.decode()),
    ("TextIOWrapper lines", lambda r: io.TextIOWrapper(r, encoding="ascii").readlines()[1999],
     "line 1999 of the payload\n"),
    ("iteration", lambda r: list(r), TEXT.splitlines(keepends=True)),
    ("readline", lambda r: (r.readline(), r.readline(4), r.tell()), (b"line 0 of the payload\n", b"line", 26)),
    ("BufferedReader tell", lambda r: (lambda b: (b.read(30), b.tell(), b.read() == TEXT[30:]))(io.BufferedReader(r)),
     (TEXT[:30], 30, True)),
    ("readall", lambda r: (r.read(5), r.readall() == TEXT[5:], r.tell()), (TEXT[:5], True, len(TEXT))),
    ("copyfileobj", lambda r: (lambda out: (shutil.copyfileobj(r, out, 1000), out.getvalue() == TEXT))(io.BytesIO()),
     (None, True)),
    ("readinto", lambda r: (lambda b: (r.readinto(b), bytes(b), r.tell()))(bytearray(7)), (7, TEXT[:7], 7)),
]
if sys.version_info >= (3, 11):
    USES.append(("file_digest", lambda r: hashlib.file_digest(r, "sha256").hexdigest(),
                 hashlib.sha256(TEXT).hexdigest()))


@pytest.mark.parametrize("use, expected", [u[1:] for u in USES], ids=[u[0] for u in USES])
@pytest.mark.parametrize("source", ["path", "file object"])
def test_the_standard_library_reads_the_payload_through_a_reader(path, source, use, expected):
    reader = kbf.open(path if source == "path" else io.BytesIO(path.read_bytes()))
    assert isinstance(reader, io.RawIOBase)
    assert use(reader) == expected
    reader.close()


def test_tarfile_reads_an_archive_in_stream_mode(tmp_path):
    files = {"a.txt": b"alpha\n" * 1000, "dir/b.bin": os.urandom(70_000), "empty": b""}
    target = tmp_path / "archive.kiv"
    target.write_bytes(container(tar_of(files)))
    with kbf.open(target) as reader:
        assert read_tar_stream(reader) == files


def test_a_damaged_payload_fails_through_every_layer_above_the_reader(tmp_path):
    blob = bytearray(container())
    blob[-40] ^= 1
    for wrap in (io.BufferedReader, lambda r: io.TextIOWrapper(r, encoding="ascii")):
        with pytest.raises(RuntimeError) as info:
            with wrap(kbf.open(io.BytesIO(bytes(blob)))) as layered:
                layered.read()
        assert str(info.value) == "Checksum validation failed"


def test_io_attributes_of_readers_and_writers(tmp_path, path):
    file_object = io.BytesIO(path.read_bytes())
    with kbf.open(path) as by_path, kbf.open(file_object) as by_object, open(path, "rb") as plain:
        with kbf.open(plain) as by_file:
            assert (by_path.name, by_path.mode, by_object.mode, by_file.name) == (path, "rb", "rb", str(path))
            assert os.path.samefile(f"/proc/self/fd/{by_path.fileno()}", path)
            assert by_file.fileno() == plain.fileno()
            with pytest.raises(AttributeError):
                by_object.name
            with pytest.raises(io.UnsupportedOperation):
                by_object.fileno()
            assert not by_path.isatty() and not by_path.writable()
    target = tmp_path / "out.kiv"
    with kbf.open(str(target), "wb", algorithm="hybrid", metadata=META) as writer:
        writer.write(b"abc")
        assert (writer.name, writer.mode, writer.tell(), writer.writable()) == (str(target), "wb", 3, True)
        assert os.path.dirname(os.readlink(f"/proc/self/fd/{writer.fileno()}")) == str(tmp_path)
    for closed in (by_path, writer):
        for call in (closed.tell, closed.fileno, closed.readable):
            with pytest.raises(ValueError) as info:
                call()
            assert str(info.value) == "I/O operation on closed file."


def test_the_classes_are_raw_streams_that_nobody_else_makes_or_derives_from():
    for cls in (kbf.ContainerReader, kbf.ContainerWriter):
        assert issubclass(cls, io.RawIOBase) and cls.__module__ == "kiv_binary_format"
        with pytest.raises(TypeError) as info:
            cls()
        assert str(info.value) == f"cannot create 'kiv_binary_format.{cls.__name__}' instances"
        with pytest.raises(TypeError):
            type("Derived", (cls,), {})


@pytest.mark.parametrize("make", [
    lambda tmp: kbf.open(io.BytesIO(container())),
    lambda tmp: kbf.open(tmp / "c.kiv"),
    lambda tmp: kbf.open(tmp / "new.kiv", "wb", algorithm="hybrid", metadata=META),
    lambda tmp: kbf.open(io.BytesIO(), "wb", algorithm="hybrid", metadata=META, data_length=0),
], ids=["reader of a file object", "reader of a path", "writer of a path", "writer of a file object"])
def test_a_stream_dropped_unclosed_warns_and_a_writer_is_abandoned(tmp_path, make):
    (tmp_path / "c.kiv").write_bytes(container())
    fds = len(os.listdir("/proc/self/fd"))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        stream = make(tmp_path)
        text = repr(stream)
        del stream
        gc.collect()
    assert [(w.category, str(w.message)) for w in caught] == [(ResourceWarning, "unclosed " + text)]
    assert len(os.listdir("/proc/self/fd")) <= fds
    assert sorted(os.listdir(tmp_path)) == ["c.kiv"]  # a writer's temporary file is gone, nothing put in place
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with make(tmp_path) as stream:
            pass
        del stream
    assert caught == []


class Holder(io.RawIOBase):
    """A file object that keeps the reader made over it: a cycle."""

    def __init__(self, data):
        self.data = io.BytesIO(data)

    def readable(self):
        return True

    def readinto(self, buffer):
        return self.data.readinto(buffer)


def test_a_reader_in_a_cycle_is_collected():
    holder = Holder(container())
    holder.reader = kbf.open(holder, size=len(container()))
    holder.reader.close()
    alive = weakref.ref(holder.reader)
    del holder
    gc.collect()
    assert alive() is None


class Sentinel:
    """An object in the frame of the caller of a failing verify()."""


def fail_to_verify(blob, frames):
    sentinel = Sentinel()
    frames.append(weakref.ref(sentinel))
    texts = []
    with kbf.open(io.BytesIO(blob)) as reader:
        for call in (reader.verify, reader.read):  # every later call raises the same error
            try:
                call()
            except RuntimeError as error:
                texts.append(str(error))
    assert texts == ["Checksum validation failed"] * 2


def rss_kib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * resource.getpagesize() // 1024


@pytest.mark.leak
def test_failed_verifications_free_their_callers_frames_without_the_collector():
    blob = bytearray(container(os.urandom(4096)))
    blob[-33] ^= 1
    blob = bytes(blob)
    frames = []
    gc.disable()
    try:
        for _ in range(500):  # warm-up: allocator pools, the interpreter's caches
            fail_to_verify(blob, frames)
        start = rss_kib()
        for _ in range(10_000):
            fail_to_verify(blob, frames)
        grown = rss_kib() - start
        assert [ref for ref in frames if ref() is not None] == []
    finally:
        gc.enable()
    assert grown < 2048, f"the process grew by {grown} KiB over 10,000 failed verifications"


class Unready(io.RawIOBase):
    """A non-blocking raw file: each write() takes at most the next count of
    `takes` (None: it would block and takes nothing)."""

    def __init__(self, takes):
        self.takes, self.out = list(takes), bytearray()

    def writable(self):
        return True

    def write(self, data):
        take = self.takes.pop(0) if self.takes else len(data)
        if take is None:
            return None
        self.out += bytes(data[:take])
        return min(take, len(data))


@pytest.mark.parametrize("takes, taken", [
    ([None], 0),  # the head went through; the first payload write would block
    ([3, None], 3),
    ([1, 1, None, None], 2),
], ids=["nothing", "part", "twice"])
def test_a_write_that_would_block_raises_and_hashes_only_what_was_written(takes, taken):
    payload = b"0123456789"
    file = Unready([])
    writer = kbf.open(file, "wb", algorithm="hybrid", metadata=META, data_length=len(payload))
    file.takes = list(takes)
    with pytest.raises(BlockingIOError) as info:
        writer.write(payload)
    assert (info.value.errno, info.value.strerror, info.value.characters_written) == (
        errno.EAGAIN, "write could not complete without blocking", taken)
    assert writer.tell() == taken
    rest = payload[taken:]
    while rest:
        try:
            rest = rest[writer.write(rest):]
        except BlockingIOError as again:
            rest = rest[again.characters_written:]
    writer.close()
    assert bytes(file.out) == KivBinaryFormat(Algorithm("hybrid"), META, payload).to_bytes()


def test_a_reader_over_a_file_io_the_caller_closed_reads_no_other_file(tmp_path, path):
    other = tmp_path / "other"
    other.write_bytes(b"not this file" * 100)
    file = io.FileIO(path)
    reader = kbf.open(file)
    assert reader.read(5) == TEXT[:5]
    file.close()
    with open(other, "rb") as reused:  # most likely on the descriptor number just freed
        with pytest.raises(ValueError) as info:
            reader.read(5)
        assert str(info.value) == "I/O operation on closed file" and reused.tell() == 0
    reader.close()


def scribbling(buffer):
    """A thread that keeps changing `buffer` until the block ends."""

    class Scribbler:
        def __enter__(self):
            self.stop = threading.Event()
            self.thread = threading.Thread(target=self.run)
            self.thread.start()

        def run(self):
            while not self.stop.is_set():
                for at in range(0, len(buffer), 4093):
                    buffer[at] ^= 0xFF

        def __exit__(self, *exc):
            self.stop.set()
            self.thread.join()

    return Scribbler()


@pytest.mark.parametrize("to", ["path", "file object"])
def test_a_buffer_changed_by_another_thread_never_breaks_the_checksum_of_what_was_written(tmp_path, to):
    source = bytearray(os.urandom(1 << 20))
    rounds = 16
    target = tmp_path / "out.kiv"
    file = io.BytesIO()
    with scribbling(source):
        with kbf.open(target if to == "path" else file, "wb", algorithm="hybrid", metadata=META,
                      data_length=rounds * len(source)) as writer:
            for _ in range(rounds):
                writer.write(source)
    blob = target.read_bytes() if to == "path" else file.getvalue()
    assert len(KivBinaryFormat.from_bytes(blob).data) == rounds * len(source)  # the checksum matches


def test_a_readinto_buffer_changed_by_another_thread_never_breaks_the_verdict(tmp_path):
    target = tmp_path / "big.kiv"
    target.write_bytes(container(os.urandom(16 << 20)))
    buffer = bytearray(1 << 20)
    with scribbling(buffer), kbf.open(target) as reader:
        while reader.readinto(buffer):
            pass  # the last call checks the checksum, over the bytes read rather than the buffer's


class Reentrant(Holder):
    """A file object that calls back into the reader made over it."""

    def readinto(self, buffer):
        if getattr(self, "reader", None) is not None:
            self.reader.tell()
        return self.data.readinto(buffer)


def test_a_call_back_into_a_reader_from_its_own_file_object_is_refused():
    file = Reentrant(container())
    file.reader = kbf.open(file, size=len(container()))
    with pytest.raises(RuntimeError) as info:
        file.reader.read()
    assert str(info.value) == "reentrant call inside ContainerReader"
    file.reader.close()
    del file.reader
