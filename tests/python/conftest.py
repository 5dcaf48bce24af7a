import sys
from pathlib import Path

import pytest

# The container builder and the golden containers live in tests/vectors.
VECTORS = Path(__file__).resolve().parent.parent / "vectors"
sys.path.insert(0, str(VECTORS))

import kiv_binary_format as kbf  # noqa: E402


def pytest_configure(config):
    config.addinivalue_line("markers", "leak: repeats operations and checks that memory stays flat")
    # Many tests drop a reader once they have its verdict, or a writer once it
    # has refused something, as a short script would; the warning itself is
    # tested where it is expected (test_streaming_io.py), under a filter of its own.
    config.addinivalue_line("filterwarnings", "ignore:unclosed Container:ResourceWarning")


@pytest.fixture
def enc():
    return kbf.EncParameters(b"\x01\x02\x03\x04", b"")


@pytest.fixture
def meta(enc):
    return kbf.KivMetadata(enc, None, None, None)


@pytest.fixture
def alg():
    return kbf.Algorithm("ml-kem-768")


@pytest.fixture
def fmt(alg, meta):
    """The worked container: ML-KEM-768, 4-byte IV, empty tag, data b'hello'."""
    return kbf.KivBinaryFormat(alg, meta, [104, 101, 108, 108, 111])
