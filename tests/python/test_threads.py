"""Containers shared between threads: read and written from several threads
at once (large ones without the interpreter lock), they give the same bytes
and the same errors as from one thread."""

import threading

import pytest

from kiv_binary_format import Algorithm, EncParameters, KivBinaryFormat, KivMetadata

THREADS = 4
ROUNDS = 20


def run_in_threads(work):
    """Runs work(index) on THREADS threads started together; re-raises the first failure."""
    start = threading.Barrier(THREADS)
    failures = []

    def body(index):
        start.wait()
        try:
            for _ in range(ROUNDS):
                work(index)
        except BaseException as error:  # noqa: BLE001 - reported to the main thread
            failures.append(error)

    threads = [threading.Thread(target=body, args=(i,)) for i in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failures:
        raise failures[0]


@pytest.mark.parametrize("size", [100, 3 << 20])  # below and above the size that releases the lock
def test_shared_containers_read_and_written_from_several_threads(size):
    payload = (bytes(range(256)) * (size // 256 + 1))[:size]
    meta = KivMetadata(EncParameters(b"\x01" * 12, b"\x02" * 16), None, None, None)
    built = KivBinaryFormat(Algorithm("ml-kem-768"), meta, payload)
    blob = built.to_bytes()
    damaged = blob[:-40] + bytes([blob[-40] ^ 1]) + blob[-39:]
    shared = KivBinaryFormat.from_bytes(blob)

    def work(index):
        assert shared.to_bytes() == blob and built.to_bytes() == blob
        assert shared.data == payload and shared.total_size() == len(blob)
        assert KivBinaryFormat.from_bytes(blob).data == payload
        mine = KivBinaryFormat(Algorithm("hqc-256"), meta, payload[index:])
        assert KivBinaryFormat.from_bytes(mine.to_bytes()).data == payload[index:]
        with pytest.raises(RuntimeError) as info:
            KivBinaryFormat.from_bytes(damaged)
        assert info.value.args == ("Checksum validation failed",)

    run_in_threads(work)


def test_a_mutable_argument_is_copied_before_the_lock_is_released():
    """A bytearray payload changed by another thread while a large container
    is built: the container holds the bytes it was given, whole."""
    source = bytearray(b"\xaa" * (2 << 20))
    meta = KivMetadata(EncParameters(b"\x01", b""), None, None, None)
    stop = threading.Event()

    def scribble():
        while not stop.is_set():
            source[0] ^= 0xFF

    writer = threading.Thread(target=scribble)
    writer.start()
    try:
        for _ in range(20):
            c = KivBinaryFormat(Algorithm("classical"), meta, source)
            data = c.data
            assert data[1:] == b"\xaa" * (len(source) - 1) and data[0] in (0xAA, 0x55)
            assert KivBinaryFormat.from_bytes(c.to_bytes()).data == data
    finally:
        stop.set()
        writer.join()
