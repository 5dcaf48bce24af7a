"""Container bytes built from their parts, so that a damaged container in a
test is one changed argument. The defaults make the worked container:
ML-KEM-768, no flags, a 4-byte IV, empty tag, 5 data bytes, 117 bytes long."""
import hashlib
import struct

MAGIC = b"KIV\x01"
MINIMAL_METADATA = b'{"encryption_params":{"iv":"AQIDBA==","params":{},"tag":""}}'
DATA = bytes([10, 20, 30, 40, 50])
WRONG_CHECKSUM = bytes(32)


def container(*, magic=MAGIC, version=1, algorithm_id=0x0701, flags=0, metadata=MINIMAL_METADATA,
              metadata_length=None, data=DATA, data_length=None, checksum=None):
    prefix = (magic + bytes([version]) + struct.pack("<H", algorithm_id) + bytes([flags])
              + struct.pack("<I", len(metadata) if metadata_length is None else metadata_length) + metadata
              + struct.pack("<Q", len(data) if data_length is None else data_length) + data)
    return prefix + (hashlib.sha256(prefix).digest() if checksum is None else checksum)


WORKED = container()
