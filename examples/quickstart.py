"""Quick start: write a container file from Python, read it back and check it.

    python examples/quickstart.py [path]

Without a path the container is written to a temporary directory.
"""

import os
import sys
import tempfile

from kiv_binary_format import (KIV_BINARY_VERSION, Algorithm, CompressionParameters, EncParameters, FormatFlags,
                               KemParameters, KivBinaryFormat, KivMetadata, __version__)


def build_container() -> KivBinaryFormat:
    # The library packages what the caller's cryptography produced; these
    # stand-ins take the place of a real IV, tag, KEM key and ciphertext.
    enc = EncParameters(os.urandom(12), os.urandom(16))
    kem = KemParameters(public_key=os.urandom(32), ciphertext=os.urandom(48))
    compression = CompressionParameters("zstd", 3, 1024)
    metadata = KivMetadata(enc, kem, None, compression)
    metadata.add_custom("note", b"written by quickstart.py")

    flags = FormatFlags().with_compression()
    payload = b"ciphertext produced elsewhere"
    return KivBinaryFormat.with_flags(Algorithm("ml-kem-768"), flags, metadata, payload)


def describe(container: KivBinaryFormat) -> None:
    flags = container.flags
    print(f"  {container!r}")
    print(f"  algorithm: {container.algorithm.name} (id 0x{container.algorithm.id:04x})")
    print(f"  flags: compression={flags.has_compression} streaming={flags.has_streaming} "
          f"additional_auth={flags.has_additional_auth} experimental={flags.has_experimental}")
    print(f"  payload: {container.data!r}")
    print(f"  serialized size: {container.total_size()} bytes")

    # What the receiver needs to decrypt travels in the metadata.
    metadata = container.metadata
    enc = metadata.enc_params
    print(f"  iv: {enc.iv.hex()}  tag: {enc.tag.hex()}")
    kem = metadata.kem_params
    if kem is not None:
        print(f"  kem public key: {len(kem.public_key)} bytes  kem ciphertext: {kem.ciphertext.hex()}")
    compression = metadata.compression_params
    if compression is not None:
        print(f"  compression: {compression.algorithm} level {compression.level}, "
              f"{compression.original_size} bytes before")
    print(f"  custom entries: {metadata.custom}")


def main(argv: list[str]) -> int:
    print(f"kiv_binary_format {__version__}, container format version {KIV_BINARY_VERSION}")
    with tempfile.TemporaryDirectory() as scratch:
        path = argv[1] if len(argv) > 1 else os.path.join(scratch, "message.kiv")

        container = build_container()
        with open(path, "wb") as out:
            out.write(container.to_bytes())
        print(f"wrote {path}")

        with open(path, "rb") as src:
            restored = KivBinaryFormat.from_bytes(src.read())
        restored.validate()  # raises ValueError if the container is unusable
        print("read it back; it is valid:")
        describe(restored)
        assert restored.to_bytes() == container.to_bytes()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
