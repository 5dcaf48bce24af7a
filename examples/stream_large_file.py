"""A large file streamed in and out, encrypted with AES-256-GCM: a sender
encrypts a payload file and packs the ciphertext into a container file, a
receiver verifies the container and decrypts its payload, and damaged or
forged copies are refused with nothing left behind.

    python examples/stream_large_file.py

The payload, 48 MiB of random bytes, is never held in memory: each side
copies it a buffer at a time, so the same code handles a file of any size in
the same few MiB. The AES key stands for one agreed as in
examples/hybrid_encryption.py (an ML-KEM-768 encapsulation).

The sender's order: the GCM tag lives in the container's metadata, which is
written before the payload, so it encrypts first, to a temporary file, with
the container's enc_structure as associated data (taken from the container
built with an empty tag: it holds neither the tag nor the payload), and packs
the ciphertext with the tag afterwards.

The receiver reads the head when it opens the container, takes the
associated data and the tag from it there, and decrypts chunk by chunk into a
temporary file. Two checks come only at the end: the container's (the read
that reaches the end of the payload checks its checksum) and GCM's (its
finalize checks the tag). The output takes its name only once both have
passed; on any failure the temporary file is removed.
"""

import os
import resource
import shutil
import subprocess
import sys
import tempfile
from typing import IO, Optional, Union

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

import kiv_binary_format as kbf

CHUNK = 1 << 20  # what each side holds of the payload at a time
ALGORITHM = kbf.Algorithm("ml-kem-768")
FLAGS = kbf.FormatFlags().with_additional_auth()  # the only flag bit these containers have
TAG_SIZE = 16


def send(key: bytes, payload_path: str, container_path: str, context: bytes = b"") -> None:
    """Encrypts the payload file with `key` and packs it into a container
    file, which appears under its name only once it is whole."""
    iv = os.urandom(12)
    enc = kbf.EncParameters(iv=iv, tag=b"")
    metadata = kbf.KivMetadata(enc, None, None, None)
    associated_data = kbf.KivBinaryFormat.with_flags(ALGORITHM, FLAGS, metadata, b"").enc_structure(context)
    encryptor = Cipher(algorithms.AES(key), modes.GCM(iv)).encryptor()
    encryptor.authenticate_additional_data(associated_data)
    directory = os.path.dirname(os.path.abspath(container_path))
    with tempfile.TemporaryFile(dir=directory) as ciphertext:
        with open(payload_path, "rb") as payload:
            while chunk := payload.read(CHUNK):
                ciphertext.write(encryptor.update(chunk))
        ciphertext.write(encryptor.finalize())  # nothing for GCM, which adds no padding
        enc.tag = encryptor.tag
        metadata.enc_params = enc
        size = ciphertext.tell()
        ciphertext.seek(0)
        with kbf.open(container_path, "wb", algorithm=ALGORITHM, flags=FLAGS, metadata=metadata,
                      data_length=size) as container:
            shutil.copyfileobj(ciphertext, container, CHUNK)


def receive(key: bytes, source: Union[str, IO[bytes]], output_path: str, size: Optional[int] = None,
            context: bytes = b"") -> None:
    """Decrypts the payload of a container into output_path, which appears
    only if the container is intact and GCM accepts it. The source is a path
    or a file object; for one that cannot seek (a pipe, an HTTP body), size
    is the container's size. Raises RuntimeError, with from_bytes's text, for
    a damaged container; ValueError for one this receiver's policy refuses
    (another algorithm, any flag but 0x04, a tag of the wrong length) and for
    a metadata text that is not canonical; InvalidTag for one whose
    ciphertext, header or metadata were changed."""
    # Opening reads the header and the metadata, none of the payload.
    with kbf.open(source, size=size) as container:
        if container.algorithm != ALGORITHM:
            raise ValueError("not an ML-KEM-768 container")
        if int(container.flags) != int(FLAGS):
            raise ValueError(f"flag byte 0x{int(container.flags):02x}: only additional authentication (0x04) "
                             "is accepted")
        enc = container.metadata.enc_params
        if len(enc.tag) != TAG_SIZE:
            raise ValueError(f"a GCM tag of {len(enc.tag)} bytes, not {TAG_SIZE}")
        decryptor = Cipher(algorithms.AES(key), modes.GCM(enc.iv, enc.tag)).decryptor()
        decryptor.authenticate_additional_data(container.enc_structure(context))
        directory = os.path.dirname(os.path.abspath(output_path))
        fd, temporary = tempfile.mkstemp(dir=directory, prefix=".receiving-")
        try:
            with os.fdopen(fd, "wb") as out:
                # Unauthenticated plaintext, into the temporary file only. The
                # read that reaches the end checks the container, and raises
                # here if it is damaged; finalize checks the tag.
                while chunk := container.read(CHUNK):
                    out.write(decryptor.update(chunk))
                out.write(decryptor.finalize())
            os.replace(temporary, output_path)  # both checks passed: now it may take its name
        except BaseException:
            os.unlink(temporary)
            raise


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
    key = os.urandom(32)

    with tempfile.TemporaryDirectory() as scratch:
        payload, container, received = (os.path.join(scratch, name) for name in
                                        ("payload.bin", "payload.kiv", "received.bin"))
        write_random_file(payload, size)

        send(key, payload, container, context=b"backups/payload.bin")
        print(f"sent: a {size >> 20} MiB payload encrypted and packed into a "
              f"{os.path.getsize(container)}-byte container")

        receive(key, container, received, context=b"backups/payload.bin")
        assert same_contents(payload, received)
        print("received: the container verified, GCM accepted it, and its payload was decrypted")

        # The same from a stream that cannot seek, here a pipe: the reader
        # needs the container's size up front (an HTTP Content-Length, an
        # object store object's size).
        os.unlink(received)
        with subprocess.Popen(["cat", container], stdout=subprocess.PIPE) as pipe:
            assert pipe.stdout is not None
            receive(key, pipe.stdout, received, size=os.path.getsize(container), context=b"backups/payload.bin")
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
            receive(key, damaged, os.path.join(scratch, "refused.bin"), context=b"backups/payload.bin")
            raise AssertionError("a damaged container was accepted")
        except RuntimeError as error:
            assert str(error) == "Checksum validation failed", error
            print(f"a damaged copy: refused ({error}), and no output left behind")

        # The right container under another name: GCM refuses it at the end.
        try:
            receive(key, container, os.path.join(scratch, "moved.bin"), context=b"backups/other.bin")
            raise AssertionError("a container under another name was accepted")
        except InvalidTag:
            print("the container under another name: refused by GCM (InvalidTag), and no output left behind")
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
