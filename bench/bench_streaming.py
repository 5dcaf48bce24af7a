"""Benchmark of the streaming reader and writer (kiv_binary_format.open) on
1 GiB containers in files, each row a throughput ratio against a loop a user
could write, both measured in this run (medians of interleaved rounds):

    verify        open(path).verify()                 over hashlib.sha256 of the file read in 1 MiB chunks
    readinto      the payload read with readinto()    over that hashlib loop, which also copies into the buffer
    write         the payload written by a writer     over hashlib plus writing the same chunks to a file,
                  with durable=False against a loop that does not sync, and durable (the default)
                  against one that ends with os.fsync of the file and its directory
    pure Python   the same reading and writing loops written with struct, json and hashlib, over ours
    two threads   two 1 GiB files verified on two threads, over one thread verifying both

A ratio is the other side's time over ours, so 1.0 means equal throughput and
more is faster. The files stay in the page cache (about 4 GiB of them). The
copies write with durable=False, as their plain-Python counterparts do not
sync either.

Every plain-Python side writes its target as the writer does: into a
temporary file beside it, then os.replace() over it, so the old file stays
whole until the new one is. A loop that opens the target with "wb" instead
truncates the old file in place, which is less work than keeping it until
the end, and less than the writer does (docs/benchmarks.md has the figures).

Usage: python bench/bench_streaming.py WORK_DIR   (the directory is made and emptied)
"""

import hashlib
import json
import os
import shutil
import statistics
import struct
import sys
import threading
import time

import kiv_binary_format as kbf

MIB = 1 << 20
SIZE = 1 << 30
ROUNDS = 5
META = kbf.KivMetadata(kbf.EncParameters(b"\x01" * 12, b"\x02" * 16), None, None, None)


def write_container(path, seed):
    chunk = bytes((i * 131 + seed) & 0xFF for i in range(256)) * (MIB // 256)
    with kbf.open(path, "wb", algorithm="ml-kem-768", metadata=META, data_length=SIZE) as w:
        for _ in range(SIZE // MIB):
            w.write(chunk)


class replaced:
    """An unbuffered binary file written beside `target` and os.replace()d
    over it on a clean exit (after os.fsync of the file when `durable`, and
    of the directory after the rename), removed otherwise."""

    def __init__(self, target, durable=False):
        self.target, self.durable = target, durable
        self.temporary = os.path.join(os.path.dirname(target), "." + os.path.basename(target) + ".tmp")

    def __enter__(self):
        self.file = open(self.temporary, "wb", buffering=0)
        return self.file

    def __exit__(self, kind, value, traceback):
        if kind is None and self.durable:
            os.fsync(self.file.fileno())
        self.file.close()
        if kind is not None:
            os.unlink(self.temporary)
            return
        os.replace(self.temporary, self.target)
        if self.durable:
            directory = os.open(os.path.dirname(self.target) or ".", os.O_RDONLY)
            os.fsync(directory)
            os.close(directory)


def hashlib_loop(path, out=None):
    """SHA-256 of the file read in 1 MiB chunks (written on to `out` when given)."""
    h, buffer = hashlib.sha256(), bytearray(MIB)
    view = memoryview(buffer)
    with open(path, "rb", buffering=0) as f:
        while n := f.readinto(buffer):
            h.update(view[:n])
            if out:
                out.write(view[:n])
    return h.digest()


def ours_verify(path):
    with kbf.open(path) as r:
        r.verify()


def ours_readinto(path):
    buffer = bytearray(MIB)
    with kbf.open(path) as r:
        while r.readinto(buffer):
            pass


def ours_copy(source, target):
    buffer = bytearray(MIB)
    view = memoryview(buffer)
    with kbf.open(source) as r, kbf.open(target, "wb", algorithm=r.algorithm, metadata=r.metadata,
                                          data_length=r.data_length, durable=False) as w:
        while n := r.readinto(buffer):
            w.write(view[:n])


def hashlib_copy(source, target):
    """What a copy costs at least: hashing what is read, and writing it."""
    with replaced(target) as out:
        hashlib_loop(source, out)
    hashlib_loop(target)


def pure_python_copy(source, target):
    """The reader and writer a user would write with the standard library."""
    h, buffer = hashlib.sha256(), bytearray(MIB)
    view = memoryview(buffer)
    with open(source, "rb", buffering=0) as f, replaced(target) as out:
        head = f.read(12)
        if head[:5] != b"KIV\x01\x01":
            raise ValueError("not a container")
        (m,) = struct.unpack_from("<I", head, 8)
        text = f.read(m)
        metadata = json.loads(text)
        (d,) = struct.unpack("<Q", f.read(8))
        h.update(head + text + struct.pack("<Q", d))
        out_text = json.dumps(metadata, sort_keys=True, separators=(",", ":")).encode()
        out_head = head[:8] + struct.pack("<I", len(out_text)) + out_text + struct.pack("<Q", d)
        out_hash = hashlib.sha256(out_head)
        out.write(out_head)
        left = d
        while left:
            n = f.readinto(view[:min(MIB, left)])
            h.update(view[:n])
            out_hash.update(view[:n])
            out.write(view[:n])
            left -= n
        if h.digest() != f.read(32):
            raise ValueError("checksum")
        out.write(out_hash.digest())


def pure_python_verify(path):
    h, buffer = hashlib.sha256(), bytearray(MIB)
    view = memoryview(buffer)
    with open(path, "rb", buffering=0) as f:
        head = f.read(12)
        (m,) = struct.unpack_from("<I", head, 8)
        text = f.read(m)
        json.loads(text)
        tail = f.read(8)
        (d,) = struct.unpack("<Q", tail)
        h.update(head + text + tail)
        left = d
        while left:
            n = f.readinto(view[:min(MIB, left)])
            h.update(view[:n])
            left -= n
        if h.digest() != f.read(32):
            raise ValueError("checksum")


def ours_write(target, durable):
    chunk = bytes(MIB)
    with kbf.open(target, "wb", algorithm="ml-kem-768", metadata=META, data_length=SIZE, durable=durable) as w:
        for _ in range(SIZE // MIB):
            w.write(chunk)


def hashlib_write(target, durable):
    chunk, h = bytes(MIB), hashlib.sha256()
    with replaced(target, durable) as out:
        for _ in range(SIZE // MIB):
            h.update(chunk)
            out.write(chunk)


def seconds(work):
    # Dirty pages of an earlier round are written back before the clock starts:
    # otherwise whichever side runs while the kernel flushes them pays for it.
    os.sync()
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def ratio(name, ours, other, target, size=SIZE):
    """Median over interleaved rounds of other's time over ours (`size` bytes each)."""
    ours_times, other_times = [], []
    for _ in range(ROUNDS):
        ours_times.append(seconds(ours))
        other_times.append(seconds(other))
    value = statistics.median(o / u for o, u in zip(other_times, ours_times))
    print(f"{name:<58} {size / statistics.median(ours_times) / MIB:8.0f} MiB/s "
          f"{size / statistics.median(other_times) / MIB:8.0f} MiB/s {value:6.2f}x  {target}", flush=True)


def on_threads(works):
    threads = [threading.Thread(target=w) for w in works]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def main():
    work = sys.argv[1]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    a, b, out = (os.path.join(work, name) for name in ("a.kiv", "b.kiv", "out.kiv"))
    try:
        write_container(a, 7)
        write_container(b, 11)
        print(f"{'1 GiB container (ratio: the other side time over ours)':<58} {'ours':>14} {'other':>14}  ratio  target")
        ratio("open(path).verify() over hashlib, 1 MiB chunks", lambda: ours_verify(a), lambda: hashlib_loop(a),
              ">= 0.95")
        ratio("readinto() over hashlib + the copy into the buffer", lambda: ours_readinto(a),
              lambda: hashlib_loop(a), ">= 0.9")
        ratio("ContainerWriter, durable=False, over hashlib + writing", lambda: ours_write(out, False),
              lambda: hashlib_write(out, False), ">= 0.9")
        ratio("ContainerWriter over hashlib + writing + fsync", lambda: ours_write(out, True),
              lambda: hashlib_write(out, True), ">= 0.9")
        ratio("verify: pure-Python reader (struct, json, hashlib) over ours", lambda: ours_verify(a),
              lambda: pure_python_verify(a), ">= 1.0")
        ratio("read + write: pure-Python copy over ours", lambda: ours_copy(a, out), lambda: pure_python_copy(a, out),
              ">= 1.0")
        ratio("copy (read + write) over hashlib reading, writing and hashing", lambda: ours_copy(a, out),
              lambda: hashlib_copy(a, out), "")
        ratio("two files verified on two threads over one thread, both", lambda: on_threads(
            [lambda: ours_verify(a), lambda: ours_verify(b)]), lambda: (ours_verify(a), ours_verify(b)), ">= 1.7",
              size=2 * SIZE)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
