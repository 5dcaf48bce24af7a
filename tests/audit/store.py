"""The containers the audit's tests read: built here, written to a local mirror
and to the S3 store, so that `kiv verify` on the mirror says what the audit
must say about each object."""

import hashlib
import os
import random
import struct
import sys
from pathlib import Path

# The one container builder, and the golden containers, live in tests/vectors.
VECTORS = Path(__file__).resolve().parent.parent / "vectors"
sys.path.insert(0, str(VECTORS))

import container_parts as parts  # noqa: E402
from kiv_audit.algorithms import PROFILES  # noqa: E402

CHUNK = 1 << 20


def _random_container(rng: random.Random) -> bytes:
    def blob(low, high):
        return rng.randbytes(rng.randint(low, high))

    metadata = parts.metadata_text(
        iv=blob(1, 16), tag=blob(0, 16),
        kem=(blob(1, 64), blob(1, 64)) if rng.random() < 0.4 else None,
        sig=(blob(1, 64), blob(1, 96)) if rng.random() < 0.3 else None,
        compression=("zstd", rng.randint(0, 255), rng.randint(0, 1 << 40)) if rng.random() < 0.2 else None,
        custom={f"k{i}": blob(0, 8) for i in range(rng.randint(0, 3))},
    )
    return parts.container(metadata, blob(0, 2000), algorithm=rng.choice(sorted(PROFILES)),
                           flags=rng.randrange(256))


def _damaged(rng: random.Random, blob: bytes) -> bytes:
    kind = rng.randrange(4)
    if kind == 0:  # one flipped byte anywhere
        at = rng.randrange(len(blob))
        return blob[:at] + bytes([blob[at] ^ (1 << rng.randrange(8))]) + blob[at + 1:]
    if kind == 1:  # cut short
        return blob[:rng.randrange(len(blob))]
    if kind == 2:  # one byte too many
        return blob + b"\x00"
    return blob[:5] + struct.pack("<H", 0x7777) + blob[7:]  # no such algorithm


def small_objects(valid=2400, damaged=400, seed=19) -> dict:
    """Key -> bytes: valid containers in nested folders, every golden vector, damaged ones."""
    rng = random.Random(seed)
    objects = {f"valid/{i % 7}/{i:05d}.kiv": _random_container(rng) for i in range(valid)}
    for vector in sorted(VECTORS.glob("*.kiv")):
        objects[f"golden/{vector.name}"] = vector.read_bytes()
    for i in range(damaged):
        objects[f"damaged/{i:05d}.kiv"] = _damaged(rng, _random_container(rng))
    return objects


def write_mirror(root: Path, objects: dict) -> None:
    for key, blob in objects.items():
        path = root / key
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(blob)


def write_large(path: Path, payload_bytes: int, flip_at=None) -> None:
    """A valid container with a payload of `payload_bytes`, written a chunk at a time;
    with `flip_at`, that payload byte is flipped after the checksum is taken."""
    metadata = parts.metadata_text(iv=b"\x07" * 12, tag=b"\x08" * 16)
    head = parts.prefix(metadata, b"", data_length=payload_bytes)
    digest = hashlib.sha256(head)
    block = bytearray(random.Random(payload_bytes).randbytes(CHUNK))
    with open(path, "wb") as out:
        out.write(head)
        for offset in range(0, payload_bytes, CHUNK):
            block[:8] = offset.to_bytes(8, "little")  # no two chunks alike
            piece = memoryview(block)[:min(CHUNK, payload_bytes - offset)]
            digest.update(piece)
            out.write(piece)
        out.write(digest.digest())
    if flip_at is not None:
        with open(path, "r+b") as out:
            out.seek(len(head) + flip_at)
            byte = out.read(1)
            out.seek(-1, os.SEEK_CUR)
            out.write(bytes([byte[0] ^ 0xFF]))
