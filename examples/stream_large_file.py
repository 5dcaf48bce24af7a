"""A large file streamed in and out: a sender packs a payload file into a
container file, a receiver verifies the container and unpacks its payload,
and a damaged copy is refused with nothing left behind.

    python examples/stream_large_file.py

The payload, 48 MiB of random bytes, stands in for ciphertext made
elsewhere. Neither side holds it in memory: each copies it a buffer at a time
through kiv_binary_format.open, so the same code packs and unpacks a file of
any size in the same few MiB.

Payload bytes read from a container are unverified until the read that
reaches the end of the payload has passed: only then are the checksum and the
rest of the container checked. So the receiver writes the payload to a
temporary file and gives it its name only after that read.
"""

import os
import resource
import shutil
import subprocess
import sys
import tempfile
from typing import IO, Optional, Union

import kiv_binary_format as kbf

CHUNK = 1 << 20  # what each side holds of the payload at a time


def send(payload_path: str, container_path: str, metadata: kbf.KivMetadata) -> None:
    """Packs the payload file into a container file. The container appears
    under its name only once it is whole: the writer writes a temporary file
    beside it and renames it when it is closed."""
    size = os.path.getsize(payload_path)
    with open(payload_path, "rb") as payload, \
            kbf.open(container_path, "wb", algorithm="ML-KEM-768", metadata=metadata,
                     data_length=size) as container:
        shutil.copyfileobj(payload, container, CHUNK)


def receive(source: Union[str, IO[bytes]], output_path: str,
            size: Optional[int] = None) -> kbf.KivMetadata:
    """Unpacks the payload of a container into output_path, which appears
    only if the whole container is intact; returns its metadata. The source
    is a path or a file object; for one that cannot seek (a pipe, an HTTP
    body), size is the container's size. Raises RuntimeError, with
    from_bytes's text, for a damaged container."""
    # Opening reads the header and the metadata, none of the payload.
    with kbf.open(source, size=size) as container:
        metadata = container.metadata
        directory = os.path.dirname(os.path.abspath(output_path))
        fd, temporary = tempfile.mkstemp(dir=directory, prefix=".receiving-")
        try:
            with os.fdopen(fd, "wb") as out:
                # Unverified bytes, into the temporary file only. The read
                # that reaches the end checks the container, and raises here
                # if it is damaged.
                shutil.copyfileobj(container, out, CHUNK)
            os.replace(temporary, output_path)  # verified: now it may take its name
        except BaseException:
            os.unlink(temporary)
            raise
    return metadata


def intact(path: str) -> bool:
    """Whether a container file is intact, read through without keeping any
    of it."""
    try:
        with kbf.open(path) as container:
            container.verify()
        return True
    except RuntimeError:
        return False


def write_random_file(path: str, size: int) -> None:
    with open(path, "wb") as out:
        for start in range(0, size, CHUNK):
            out.write(os.urandom(min(CHUNK, size - start)))


def same_contents(a: str, b: str) -> bool:
    with open(a, "rb") as x, open(b, "rb") as y:
        while True:
            chunk = x.read(CHUNK)
            if chunk != y.read(CHUNK):
                return False
            if not chunk:
                return True


def main() -> int:
    size = 48 << 20
    # Stand-ins for the IV and tag of the encryption that made the payload.
    # They travel in the metadata, which is written before the payload: so
    # encrypt first, then pack.
    enc = kbf.EncParameters(iv=os.urandom(12), tag=os.urandom(16))
    metadata = kbf.KivMetadata(enc, None, None, None)

    with tempfile.TemporaryDirectory() as scratch:
        payload, container, received = (os.path.join(scratch, name) for name in
                                        ("payload.bin", "payload.kiv", "received.bin"))
        write_random_file(payload, size)

        send(payload, container, metadata)
        print(f"sent: a {size >> 20} MiB payload packed into a "
              f"{os.path.getsize(container)}-byte container")

        assert receive(container, received) == metadata
        assert same_contents(payload, received)
        print("received: the container verified, and its payload unpacked")

        # The same from a stream that cannot seek, here a pipe: the reader
        # needs the container's size up front (an HTTP Content-Length, an
        # object store object's size).
        os.unlink(received)
        with subprocess.Popen(["cat", container], stdout=subprocess.PIPE) as pipe:
            assert pipe.stdout is not None
            receive(pipe.stdout, received, size=os.path.getsize(container))
        assert same_contents(payload, received)
        print("received again through a pipe, its size given")

        # A damaged copy: one byte in the middle of the payload changed.
        damaged = os.path.join(scratch, "damaged.kiv")
        shutil.copyfile(container, damaged)
        with open(damaged, "r+b") as f:
            f.seek(os.path.getsize(damaged) // 2)
            byte = f.read(1)
            f.seek(-1, os.SEEK_CUR)
            f.write(bytes([byte[0] ^ 0x01]))
        try:
            receive(damaged, os.path.join(scratch, "refused.bin"))
            raise AssertionError("a damaged container was accepted")
        except RuntimeError as error:
            assert str(error) == "Checksum validation failed", error
            print(f"a damaged copy: refused ({error}), and no output left behind")
        assert intact(container) and not intact(damaged)
        left = sorted(os.listdir(scratch))
        assert left == ["damaged.kiv", "payload.bin", "payload.kiv", "received.bin"], left

    # Peak memory of this whole process, the interpreter included: far less
    # than the payload, which no step held at once.
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss << 10
    print(f"peak memory of this process: {peak >> 20} MiB")
    assert peak < size, "the payload was held in memory"
    return 0


if __name__ == "__main__":
    sys.exit(main())
