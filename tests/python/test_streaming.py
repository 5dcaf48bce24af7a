"""Containers of any size through files: kiv_binary_format.open, its
ContainerReader and ContainerWriter. A reader's verdict and text are always
from_bytes's on the same bytes, whatever the chunks a file object hands out;
a writer's bytes are always to_bytes's."""

import io
import os
import shutil
import stat
import subprocess
import sys
import threading

import pytest
from hypothesis import given, settings, strategies as st

import container_parts as parts
import kiv_binary_format as kbf
from conftest import VECTORS
from test_vectors import MANIFEST
from kiv_binary_format import (Algorithm, CompressionParameters, EncParameters, FormatFlags, KemParameters,
                               KivBinaryFormat, KivMetadata)

SIZE_CHANGED = "file changed size while being read"
GOLDEN = [(VECTORS / v["file"]).read_bytes() for v in MANIFEST]
META = KivMetadata(EncParameters(b"\x01" * 12, b"\x02" * 16), KemParameters(b"pk", b"ct"), None,
                   CompressionParameters("zstd", 3, 10))
META.add_custom("note", b"hi")


class Trickle(io.RawIOBase):
    """A stream that cannot seek or tell its size and hands out at most the
    next size of `pattern` per call (cycling), as a pipe or a socket does."""

    def __init__(self, data, pattern=(1,)):
        self.data, self.pattern, self.calls = memoryview(data), [max(1, p) for p in pattern], 0

    def readable(self):
        return True

    def readinto(self, buffer):
        n = min(len(buffer), self.pattern[self.calls % len(self.pattern)], len(self.data))
        self.calls += 1
        buffer[:n], self.data = self.data[:n], self.data[n:]
        return n


class ReadOnly:
    """A file object with read() and nothing else."""

    def __init__(self, data, pattern=(1,)):
        self.inner = Trickle(data, pattern)

    def read(self, size):
        buffer = bytearray(size)
        return bytes(buffer[:self.inner.readinto(buffer)])


def expected(blob):
    try:
        return "ok", None, KivBinaryFormat.from_bytes(bytes(blob)).data
    except RuntimeError as error:
        return "fault", str(error), None


def streamed(file, size=None, reads=(-1,)):
    """The verdict of reading `file` to its end with reads of the given sizes (cycling)."""
    try:
        reader = kbf.open(file, size=size)
    except RuntimeError as error:
        return "fault", str(error), None
    pieces, calls = [], 0
    try:
        # Sizes are never 0, so an empty read is the end.
        while piece := reader.read(reads[calls % len(reads)]):
            pieces.append(piece)
            calls += 1
    except RuntimeError as error:
        return "fault", str(error), None
    return "ok", None, b"".join(pieces)


@pytest.mark.parametrize("blob", GOLDEN, ids=[v["name"] for v in MANIFEST])
def test_every_golden_container_gets_from_bytes_verdict_through_a_trickling_stream(blob):
    assert streamed(Trickle(blob, (1, 5, 64)), size=len(blob), reads=(3, -1)) == expected(blob)
    assert streamed(io.BytesIO(blob)) == expected(blob)
    assert streamed(ReadOnly(blob, (7,)), size=len(blob)) == expected(blob)


@settings(max_examples=150, deadline=None)
@given(index=st.integers(0, len(GOLDEN) - 1), pattern=st.lists(st.integers(1, 300), min_size=1, max_size=5),
       reads=st.lists(st.integers(-1, 200), min_size=1, max_size=4),
       damage=st.one_of(st.none(), st.tuples(st.integers(0, 10 ** 6), st.integers(1, 255)),
                        st.integers(-60, 60)))
def test_any_damage_and_any_chunking_give_from_bytes_verdict(index, pattern, reads, damage):
    blob = bytearray(GOLDEN[index])
    if isinstance(damage, tuple) and blob:
        at, flip = damage
        blob[at % len(blob)] ^= flip
    elif isinstance(damage, int):
        blob = blob[:len(blob) + damage] if damage < 0 else blob + bytes(damage)
    reads = [r if r != 0 else 1 for r in reads]
    assert streamed(Trickle(blob, pattern), size=len(blob), reads=reads) == expected(blob)


def test_readinto_and_buffered_reader_and_copyfileobj_take_the_payload(tmp_path):
    blob = KivBinaryFormat(Algorithm("hqc-256"), META, os.urandom(300_000)).to_bytes()
    payload = KivBinaryFormat.from_bytes(blob).data
    path = tmp_path / "c.kiv"
    path.write_bytes(blob)
    with kbf.open(path) as reader:
        buffer, got = bytearray(70_001), bytearray()
        while n := reader.readinto(memoryview(buffer)):
            got += buffer[:n]
        assert got == payload and reader.readinto(buffer) == 0 and reader.read() == b""
    with io.BufferedReader(kbf.open(io.BytesIO(blob))) as buffered:
        assert buffered.read() == payload
    out = io.BytesIO()
    with kbf.open(str(path).encode()) as reader:
        shutil.copyfileobj(reader, out)
    assert out.getvalue() == payload


def test_opening_reads_the_head_and_nothing_of_the_payload():
    blob = KivBinaryFormat.with_flags(Algorithm("ml-dsa-65"), FormatFlags.from_byte(0xF5), META, b"x" * 1000).to_bytes()
    file = io.BytesIO(blob)
    reader = kbf.open(file)
    head = len(blob) - 1000 - 32
    assert file.tell() == head
    assert (reader.algorithm, int(reader.flags), reader.metadata, reader.data_length, reader.total_size) == (
        Algorithm("ml-dsa-65"), 0xF5, META, 1000, len(blob))
    assert reader.metadata is not reader.metadata
    assert repr(reader) == "ContainerReader(algorithm='ML-DSA-65', data_length=1000)"
    assert reader.readable() and not reader.seekable() and not reader.closed
    # A file object opened at an offset: the container starts there.
    prefixed = io.BytesIO(b"junk" + blob)
    prefixed.seek(4)
    assert kbf.open(prefixed).read() == b"x" * 1000


def test_a_fault_found_at_the_end_is_raised_by_every_later_call_and_read_returns_nothing():
    blob = bytearray(KivBinaryFormat(Algorithm("hybrid"), META, b"payload").to_bytes())
    blob[-33] ^= 1  # the last payload byte
    reader = kbf.open(io.BytesIO(bytes(blob)))
    assert reader.read(3) == b"pay"  # unverified until the end
    for call in (reader.read, reader.verify, lambda: reader.readinto(bytearray(8))):
        with pytest.raises(RuntimeError) as info:
            call()
        assert str(info.value) == "Checksum validation failed"


def test_a_file_that_changes_size_while_read_is_an_os_error(tmp_path):
    blob = KivBinaryFormat(Algorithm("hybrid"), META, bytes(100_000)).to_bytes()
    path = tmp_path / "c.kiv"
    for change in ("grow", "shrink"):
        path.write_bytes(blob)
        reader = kbf.open(path)
        reader.read(10)
        with open(path, "ab" if change == "grow" else "r+b") as f:
            f.write(b"more") if change == "grow" else f.truncate(len(blob) - 50)
        with pytest.raises(OSError) as info:
            reader.verify()
        assert type(info.value) is OSError and str(info.value) == SIZE_CHANGED, change
    # A file object that ends before the size given for it.
    with pytest.raises(OSError) as info:
        kbf.open(io.BytesIO(blob[:-1]), size=len(blob)).verify()
    assert str(info.value) == SIZE_CHANGED


def test_a_path_is_opened_and_closed_by_the_reader_and_a_file_object_left_open(tmp_path):
    path = tmp_path / "c.kiv"
    path.write_bytes(KivBinaryFormat(Algorithm("hybrid"), META, b"x").to_bytes())
    fds = len(os.listdir("/proc/self/fd"))
    with kbf.open(path) as reader:
        assert len(os.listdir("/proc/self/fd")) == fds + 1
    assert reader.closed and len(os.listdir("/proc/self/fd")) == fds
    file = io.BytesIO(path.read_bytes())
    with kbf.open(file) as reader:
        reader.verify()
    assert not file.closed
    with pytest.raises(ValueError) as info:
        reader.read()
    assert str(info.value) == "I/O operation on closed file."


@pytest.mark.parametrize("data_length", [None, 300_001])
def test_the_writer_writes_what_to_bytes_writes(tmp_path, data_length):
    payload = os.urandom(300_001)
    expected_bytes = KivBinaryFormat.with_flags(Algorithm("ml-kem-768"), FormatFlags.from_byte(0x81), META,
                                                payload).to_bytes()
    target = tmp_path / "out.kiv"
    with kbf.open(target, "wb", algorithm="ML-KEM-768", metadata=META, flags=0x81, data_length=data_length) as w:
        assert w.data_length == data_length and w.writable() and not w.readable()
        for at in range(0, len(payload), 99_999):
            assert w.write(memoryview(payload)[at:at + 99_999]) == len(payload[at:at + 99_999])
    assert target.read_bytes() == expected_bytes
    assert os.listdir(tmp_path) == ["out.kiv"]
    umask = os.umask(0)
    os.umask(umask)
    assert stat.S_IMODE(target.stat().st_mode) == 0o666 & ~umask
    file = io.BytesIO()
    with kbf.open(file, "wb", algorithm=Algorithm("ml-kem-768"), metadata=META, flags=FormatFlags.from_byte(0x81),
                  data_length=len(payload)) as w:
        shutil.copyfileobj(io.BytesIO(payload), w)
    assert file.getvalue() == expected_bytes


def test_a_path_is_replaced_only_by_a_whole_container(tmp_path):
    target = tmp_path / "out.kiv"
    target.write_bytes(b"previous")
    with pytest.raises(KeyError):
        with kbf.open(target, "wb", algorithm="hybrid", metadata=META, data_length=10) as w:
            w.write(b"12345")
            raise KeyError("in the with block")
    with pytest.raises(ValueError) as info:
        with kbf.open(target, "wb", algorithm="hybrid", metadata=META, data_length=10) as w:
            w.write(b"12345")
    assert str(info.value) == "payload shorter than data_length"
    with pytest.raises(RuntimeError) as info:
        kbf.open(target, "wb", algorithm="hybrid", metadata=KivMetadata(EncParameters(b"", b""), None, None, None))
    assert str(info.value) == "Metadata validation error: Encryption IV cannot be empty"
    writer = kbf.open(target, "wb", algorithm="hybrid", metadata=META)
    writer.write(b"abc")
    del writer  # never closed: never put in place
    assert os.listdir(tmp_path) == ["out.kiv"] and target.read_bytes() == b"previous"


def test_a_file_object_keeps_what_was_written_when_writing_fails():
    file = io.BytesIO()
    with pytest.raises(KeyError):
        with kbf.open(file, "wb", algorithm="hybrid", metadata=META, data_length=10) as w:
            w.write(b"12345")
            raise KeyError("stop")
    head = len(KivBinaryFormat(Algorithm("hybrid"), META, b"").to_bytes()) - 32
    assert len(file.getvalue()) == head + 5 and w.closed
    writer = kbf.open(io.BytesIO(), "wb", algorithm="hybrid", metadata=META, data_length=2)
    with pytest.raises(ValueError) as info:
        writer.write(b"abc")
    assert str(info.value) == "payload longer than data_length"
    writer.write(b"ab")  # the refused write wrote nothing
    writer.close()


@pytest.mark.skipif(shutil.which("unshare") is None, reason="needs unshare")
@pytest.mark.parametrize("data_length", ["None", "4 << 20"])
def test_a_full_disk_leaves_no_partial_output(tmp_path, data_length):
    script = f"""
import kiv_binary_format as kbf, sys
meta = kbf.KivMetadata(kbf.EncParameters(b"\\x01", b""), None, None, None)
try:
    with kbf.open(sys.argv[1] + "/out.kiv", "wb", algorithm="hybrid", metadata=meta, data_length={data_length}) as w:
        for _ in range(4):
            w.write(bytes(1 << 20))
except OSError as error:
    print(error.strerror)
"""
    shell = 'mount -t tmpfs -o size=1m tmpfs "$1" || exit 99\n"$2" -c "$3" "$1"; ls -A "$1"'
    result = subprocess.run(["unshare", "-m", "sh", "-c", shell, "sh", str(tmp_path), sys.executable, script],
                            capture_output=True, text=True)
    if result.returncode == 99 or "unshare failed" in result.stderr:
        pytest.skip("cannot mount a small tmpfs here: " + result.stderr.strip())
    assert result.stdout == "No space left on device\n", result.stderr


@pytest.mark.parametrize("call, error, text", [
    (lambda: kbf.open(io.BytesIO(), "r"), ValueError, "mode must be 'rb', 'wb' or 'xb'"),
    (lambda: kbf.open(io.BytesIO(), 1), TypeError, "argument 'mode': 'int' object cannot be converted to 'str'"),
    (lambda: kbf.open(io.BytesIO(), "rb", data_length=1), TypeError,
     "kiv_binary_format.open() got an unexpected keyword argument 'data_length' for mode 'rb'"),
    (lambda: kbf.open(io.BytesIO(), "wb", size=1, algorithm="hybrid", metadata=META), TypeError,
     "kiv_binary_format.open() got an unexpected keyword argument 'size' for mode 'wb'"),
    (lambda: kbf.open(io.BytesIO(), "rb", "x"), TypeError,
     "kiv_binary_format.open() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda: kbf.open(), TypeError, "kiv_binary_format.open() missing 1 required positional argument: 'file'"),
    (lambda: kbf.open(io.BytesIO(), extra=1), TypeError,
     "kiv_binary_format.open() got an unexpected keyword argument 'extra'"),
    (lambda: kbf.open(12), TypeError, "'int' object is neither a path nor a file object with a read method"),
    (lambda: kbf.open(12, "wb", algorithm="hybrid", metadata=META, data_length=0), TypeError,
     "'int' object is neither a path nor a file object with a write method"),
    (lambda: kbf.open(io.BytesIO(), size="1"), TypeError,
     "argument 'size': 'str' object cannot be interpreted as an integer"),
    (lambda: kbf.open(Trickle(b"")), RuntimeError, "Binary format error: Buffer too small: 0 bytes, minimum 52"),
    (lambda: kbf.open(io.BytesIO(), "wb", algorithm="hybrid", metadata=META), ValueError,
     "data_length is required for a file object"),
    (lambda: kbf.open(io.BytesIO(), "wb", metadata=META, data_length=0), TypeError,
     "kiv_binary_format.open() with mode 'wb' requires the keyword argument 'algorithm'"),
    (lambda: kbf.open(io.BytesIO(), "wb", algorithm=1, metadata=META, data_length=0), TypeError,
     "argument 'algorithm': 'int' object cannot be converted to 'Algorithm'"),
    (lambda: kbf.open(io.BytesIO(), "wb", algorithm="nope", metadata=META, data_length=0), ValueError,
     "Unknown algorithm: nope"),
    (lambda: kbf.open(io.BytesIO(), "wb", algorithm="hybrid", metadata=META, flags="x", data_length=0), TypeError,
     "argument 'flags': 'str' object cannot be converted to 'FormatFlags'"),
    (lambda: kbf.open(io.BytesIO(), "wb", algorithm="hybrid", metadata=META, flags=-1, data_length=0), ValueError,
     "flag byte must be in range(0, 256)"),
    (lambda: kbf.open(io.BytesIO(), "wb", algorithm="hybrid", metadata=META, data_length=-1), OverflowError,
     "can't convert negative int to unsigned"),
    (lambda: kbf.open(io.BytesIO(), "wb", algorithm="hybrid", metadata=META, data_length=2 ** 64 - 1), RuntimeError,
     "Binary format error: Data length overflow"),
    (lambda: kbf.open(io.BytesIO(GOLDEN[0])).read("1"), TypeError,
     "argument 'size': 'str' object cannot be converted to 'int'"),
    (lambda: kbf.open(io.BytesIO(), "wb", algorithm="hybrid", metadata=META, data_length=1).write("s"), TypeError,
     "a bytes-like object is required, not 'str'"),
])
def test_argument_errors(call, error, text):
    with pytest.raises(Exception) as info:
        call()
    assert (type(info.value), str(info.value)) == (error, text)


class Gate(io.RawIOBase):
    """A stream whose reads wait until the test lets them through."""

    def __init__(self, data):
        self.data, self.entered, self.open = io.BytesIO(data), threading.Event(), threading.Event()

    def readable(self):
        return True

    def readinto(self, buffer):
        if self.data.tell() >= 20:  # past the head: the payload waits
            self.entered.set()
            self.open.wait(10)
        return self.data.readinto(buffer)


def test_a_second_thread_waits_for_the_first_instead_of_failing():
    blob = KivBinaryFormat(Algorithm("hybrid"), KivMetadata(EncParameters(b"\x01", b""), None, None, None),
                           b"payload").to_bytes()
    gate = Gate(blob)
    reader = kbf.open(gate, size=len(blob))
    results = []
    first = threading.Thread(target=lambda: results.append(reader.read()))
    first.start()
    assert gate.entered.wait(10)
    # While the first read waits inside the file object, every other call waits for it.
    second = [threading.Thread(target=lambda call=call: results.append(call())) for call in (
        reader.read, lambda: reader.data_length, lambda: repr(reader), lambda: reader.closed, reader.tell)]
    for t in second:
        t.start()
    second[0].join(0.2)
    assert results == [] and all(t.is_alive() for t in second)
    gate.open.set()
    for t in [first] + second:
        t.join(10)
    assert sorted(map(repr, results)) == sorted(map(repr, [b"payload", b"", 7, repr(reader), False, 7]))
    reader.close()


def test_distinct_readers_and_writers_on_many_threads(tmp_path):
    payloads = [os.urandom(200_000 + i) for i in range(8)]

    def round_trip(i):
        path = tmp_path / f"{i}.kiv"
        with kbf.open(path, "wb", algorithm="hqc-128", metadata=META) as w:
            for at in range(0, len(payloads[i]), 65_536):
                w.write(payloads[i][at:at + 65_536])
        with kbf.open(path) as r:
            assert r.read() == payloads[i]

    threads = [threading.Thread(target=round_trip, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert sorted(os.listdir(tmp_path)) == sorted(f"{i}.kiv" for i in range(8))


HUGE = """
import resource, sys, kiv_binary_format as kbf
path, size = sys.argv[1], 4 << 30
meta = kbf.KivMetadata(kbf.EncParameters(b"\\x01" * 12, b""), None, None, None)
chunk = bytes(1 << 20)
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
with kbf.open(path, "wb", algorithm="hybrid", metadata=meta, data_length=size) as w:
    for _ in range(size >> 20):
        w.write(chunk)
buffer, total = bytearray(1 << 20), 0
with kbf.open(path) as r:
    while n := r.readinto(buffer):
        total += n
print(total, (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - base) // 1024)
"""


@pytest.mark.skipif(not os.environ.get("KIV_HUGE_TESTS"), reason="set KIV_HUGE_TESTS=1 for the 4 GiB container")
def test_a_4_gib_container_is_written_and_read_in_bounded_memory(tmp_path):
    result = subprocess.run([sys.executable, "-c", HUGE, str(tmp_path / "huge.kiv")], capture_output=True, text=True,
                            check=True)
    total, extra_mib = map(int, result.stdout.split())
    assert total == 4 << 30
    assert extra_mib < 64, f"peak memory grew by {extra_mib} MiB"
