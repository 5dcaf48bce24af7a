"""kiv_binary_format.open on what a path can name (regular files with their
modes, links, FIFOs, devices, directories), mode 'xb', a writer killed at
each step, streams read without a size, the checksum and metadata length a
reader keeps, and the metadata length limit."""

import io
import os
import signal
import stat
import struct
import subprocess
import sys
import threading

import pytest
from hypothesis import given, settings, strategies as st

import container_parts as parts
import kiv_binary_format as kbf
from kiv_binary_format import Algorithm, EncParameters, KivBinaryFormat, KivMetadata
from test_streaming import GOLDEN, Trickle, expected, streamed

META = KivMetadata(EncParameters(b"\x01" * 12, b""), None, None, None)
PAYLOAD = os.urandom(70_000)
BLOB = KivBinaryFormat(Algorithm("hybrid"), META, PAYLOAD).to_bytes()
DEFAULT_LIMIT = 16 << 20


def write(target, data_length=len(PAYLOAD), mode="wb", **options):
    with kbf.open(target, mode, algorithm="hybrid", metadata=META, data_length=data_length, **options) as w:
        for at in range(0, len(PAYLOAD), 30_000):
            w.write(PAYLOAD[at:at + 30_000])


def umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


@pytest.mark.parametrize("data_length", [len(PAYLOAD), None], ids=["declared", "spooled"])
@pytest.mark.parametrize("existing, expected_mode", [(None, None), (0o600, 0o600), (0o640, 0o640), (0o755, 0o755)],
                         ids=["new", "0600", "0640", "0755"])
def test_a_replaced_file_keeps_its_mode_and_a_new_one_gets_the_umask(tmp_path, existing, expected_mode, data_length):
    target = tmp_path / "out.kiv"
    if existing is not None:
        target.write_bytes(b"old")
        target.chmod(existing)
    write(target, data_length)
    assert target.read_bytes() == BLOB and os.listdir(tmp_path) == ["out.kiv"]
    assert stat.S_IMODE(target.stat().st_mode) == (0o666 & ~umask() if expected_mode is None else expected_mode)


def test_a_new_file_in_a_setgid_directory_gets_its_group(tmp_path):
    directory = tmp_path / "shared"
    directory.mkdir()
    group = os.getgid() + 4242
    try:
        os.chown(directory, -1, group)
    except PermissionError:
        pytest.skip("cannot give the directory another group here")
    directory.chmod(0o2775)
    write(directory / "out.kiv")
    assert (directory / "out.kiv").stat().st_gid == group


def test_a_symbolic_link_is_written_through_and_stays_a_link(tmp_path):
    (tmp_path / "real").mkdir()
    real = tmp_path / "real" / "target.kiv"
    real.write_bytes(b"old")
    real.chmod(0o600)
    link = tmp_path / "link.kiv"
    link.symlink_to("real/target.kiv")
    write(link)
    assert link.is_symlink() and os.readlink(link) == "real/target.kiv"
    assert real.read_bytes() == BLOB and stat.S_IMODE(real.stat().st_mode) == 0o600
    assert sorted(os.listdir(tmp_path / "real")) == ["target.kiv"]


@pytest.mark.parametrize("data_length", [len(PAYLOAD), None], ids=["declared", "spooled"])
def test_a_fifo_is_written_in_place(tmp_path, data_length):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()))
    reader.start()
    write(fifo, data_length)
    reader.join(10)
    assert received == [BLOB] and stat.S_ISFIFO(fifo.lstat().st_mode) and os.listdir(tmp_path) == ["pipe"]


def test_a_character_device_is_written_in_place(tmp_path):
    device = tmp_path / "null"
    try:
        os.mknod(device, stat.S_IFCHR | 0o666, os.makedev(1, 3))
    except PermissionError:
        pytest.skip("mknod is not permitted here")
    try:
        write(device)
    except PermissionError:
        pytest.skip("devices cannot be opened on this file system")
    assert stat.S_ISCHR(device.lstat().st_mode) and os.listdir(tmp_path) == ["null"]


def test_a_directory_is_refused(tmp_path):
    with pytest.raises(IsADirectoryError):
        write(tmp_path)
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("present", ["file", "dangling link", "directory"])
def test_mode_xb_refuses_whatever_is_at_the_path(tmp_path, present):
    target = tmp_path / "out.kiv"
    {"file": lambda: target.write_bytes(b"old"), "dangling link": lambda: target.symlink_to("nowhere"),
     "directory": target.mkdir}[present]()
    with pytest.raises(FileExistsError):
        write(target, mode="xb")
    assert os.listdir(tmp_path) == ["out.kiv"]
    assert present != "file" or target.read_bytes() == b"old"


def test_mode_xb_creates_a_new_file_and_durable_false_writes_the_same_bytes(tmp_path):
    write(tmp_path / "x.kiv", mode="xb")
    write(tmp_path / "fast.kiv", durable=False)
    with kbf.open(tmp_path / "y.kiv", "xb", algorithm="hybrid", metadata=META) as w:
        assert w.mode == "xb"
        w.write(PAYLOAD)
    assert {(tmp_path / n).read_bytes() for n in ("x.kiv", "fast.kiv", "y.kiv")} == {BLOB}
    with pytest.raises(TypeError) as info:
        kbf.open(tmp_path / "z.kiv", "xb", metadata=META)
    assert str(info.value) == "kiv_binary_format.open() with mode 'xb' requires the keyword argument 'algorithm'"


KILLED = """
import os, signal, sys, kiv_binary_format as kbf
path, step = sys.argv[1], sys.argv[2]
meta = kbf.KivMetadata(kbf.EncParameters(b"\\x01", b""), None, None, None)
def point(name):
    if name == step:
        os.kill(os.getpid(), signal.SIGKILL)
w = kbf.open(path, "wb", algorithm="hybrid", metadata=meta, data_length=2 << 20)
point("opened")
w.write(bytes(1 << 20))
point("half written")
w.write(b"\\xff" * (1 << 20))
point("all written")
w.close()
point("closed")
"""


@pytest.mark.parametrize("step", ["opened", "half written", "all written", "closed"])
def test_a_writer_killed_at_any_step_leaves_the_old_file_or_the_whole_new_one(tmp_path, step):
    target = tmp_path / "out.kiv"
    target.write_bytes(b"the old container")
    result = subprocess.run([sys.executable, "-c", KILLED, str(target), step], capture_output=True)
    assert result.returncode == -signal.SIGKILL, result.stderr
    new = KivBinaryFormat(Algorithm("hybrid"), KivMetadata(EncParameters(b"\x01", b""), None, None, None),
                          bytes(1 << 20) + b"\xff" * (1 << 20)).to_bytes()
    assert target.read_bytes() == (new if step == "closed" else b"the old container")


@settings(max_examples=150, deadline=None)
@given(index=st.integers(0, len(GOLDEN) - 1), pattern=st.lists(st.integers(1, 300), min_size=1, max_size=5),
       reads=st.lists(st.integers(1, 200), min_size=1, max_size=4),
       damage=st.one_of(st.none(), st.tuples(st.integers(0, 10 ** 6), st.integers(1, 255)),
                        st.integers(-60, 60)))
def test_a_stream_without_a_size_gets_from_bytes_verdict(index, pattern, reads, damage):
    blob = bytearray(GOLDEN[index])
    if isinstance(damage, tuple) and blob:
        at, flip = damage
        blob[at % len(blob)] ^= flip
    elif isinstance(damage, int):
        blob = blob[:len(blob) + damage] if damage < 0 else blob + bytes(damage)
    assert streamed(Trickle(blob, pattern), reads=reads) == expected(blob)


@pytest.mark.parametrize("size", [1, 7, 4096, 1 << 20])
@pytest.mark.parametrize("tail", [b"", b"junk"], ids=["exact", "junk after"])
def test_readinto_of_a_stream_without_a_size_hands_out_the_payload_and_the_verdict(size, tail):
    buffer, got = bytearray(size), bytearray()
    try:
        with kbf.open(Trickle(BLOB + tail, (5000, 3))) as reader:
            while n := reader.readinto(buffer):
                got += buffer[:n]
        verdict = "ok", None, bytes(got)
    except RuntimeError as error:
        verdict = "fault", str(error), None
    assert verdict == expected(BLOB + tail)


@pytest.mark.parametrize("tail", [b"", b"x", bytes(3 << 20)], ids=["exact", "one more byte", "3 MiB more"])
def test_a_pipe_is_read_by_the_container_own_lengths_to_its_end(tail):
    read_end, write_end = os.pipe()
    sender = threading.Thread(target=lambda: (os.write(write_end, BLOB + tail) if len(tail) < 60_000 else
                                              [os.write(write_end, piece) for piece in (BLOB, tail)],
                                              os.close(write_end)))
    sender.start()
    with open(read_end, "rb", buffering=0) as pipe, kbf.open(pipe) as reader:
        assert reader.total_size == len(BLOB)  # from the container's own lengths
        result = streamed_reader(reader)
    sender.join(10)
    assert result == expected(BLOB + tail)


def streamed_reader(reader):
    try:
        return "ok", None, reader.read()
    except RuntimeError as error:
        return "fault", str(error), None


def test_the_reader_keeps_the_checksum_and_the_metadata_length():
    with kbf.open(Trickle(BLOB, (4096,))) as reader:
        text_length = struct.unpack_from("<I", BLOB, 8)[0]
        assert (reader.checksum, reader.metadata_length) == (None, text_length)
        reader.read(10)
        assert reader.checksum is None
        reader.verify()
        assert reader.checksum == BLOB[-32:] and reader.metadata_length == text_length
    damaged = BLOB[:-1] + bytes([BLOB[-1] ^ 1])
    with kbf.open(io.BytesIO(damaged)) as reader:
        with pytest.raises(RuntimeError):
            reader.verify()
        assert reader.checksum is None


def with_text_of(length):
    """A container whose metadata text is `length` bytes (a custom entry pads it)."""
    base = len(parts.metadata_text(custom={"p": b""}))
    quads, extra = divmod(length - base, 4)
    text = parts.metadata_text(custom={"p" + "x" * extra: bytes(3 * quads)})
    assert len(text) == length
    return parts.container(text)


@pytest.mark.parametrize("source", ["sized", "unsized"])
def test_the_metadata_limit_at_and_past_it(source):
    blob = with_text_of(4000)
    wrap = io.BytesIO if source == "sized" else (lambda blob: Trickle(blob, (1 << 16,)))
    with kbf.open(wrap(blob), max_metadata_length=4000) as reader:
        reader.verify()
    with pytest.raises(RuntimeError) as info:
        kbf.open(wrap(blob), max_metadata_length=3999)
    assert str(info.value) == "Binary format error: Metadata length 4000 exceeds the limit of 3999 bytes"
    over_default = with_text_of(DEFAULT_LIMIT + 4)
    with pytest.raises(RuntimeError) as info:
        kbf.open(wrap(over_default))
    assert str(info.value) == f"Binary format error: Metadata length {DEFAULT_LIMIT + 4} exceeds the limit of " \
                              f"{DEFAULT_LIMIT} bytes"
    with kbf.open(wrap(over_default), max_metadata_length=DEFAULT_LIMIT + 4) as reader:
        reader.verify()
    assert KivBinaryFormat.from_bytes(over_default).data == b"hello"  # bytes in memory: no limit


MANY_ENTRIES = """
import hashlib, resource, struct, sys, kiv_binary_format as kbf
path, entries = sys.argv[1], 16 << 20
digest = hashlib.sha256()
with open(path, "wb") as out:
    def put(piece):
        digest.update(piece)
        out.write(piece)
    text_length = len(b'{"custom":{') + entries * 14 - 1 + len(b'},"encryption_params":{"iv":"AQ==","params":{},"tag":""}}')
    put(b"KIV\\x01" + bytes([1]) + struct.pack("<HBI", 0x0701, 0, text_length) + b'{"custom":{')
    for start in range(0, entries, 1 << 16):
        put(b",".join(b'"%08x":""' % i for i in range(start, start + (1 << 16))) + (b"," if start + (1 << 16) < entries else b""))
    put(b'},"encryption_params":{"iv":"AQ==","params":{},"tag":""}}' + struct.pack("<Q", 5) + b"hello")
    out.write(digest.digest())
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
try:
    kbf.open(path)
except RuntimeError as error:
    print(error)
print(text_length, (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - base) // 1024)
"""


def test_a_224_mib_text_of_many_entries_is_refused_in_bounded_memory(tmp_path):
    result = subprocess.run([sys.executable, "-c", MANY_ENTRIES, str(tmp_path / "many.kiv")], capture_output=True,
                            text=True, check=True)
    refusal, figures = result.stdout.splitlines()
    text_length, grown_mib = map(int, figures.split())
    assert text_length >= 224 << 20
    assert refusal == f"Binary format error: Metadata length {text_length} exceeds the limit of {DEFAULT_LIMIT} bytes"
    assert grown_mib < 64
