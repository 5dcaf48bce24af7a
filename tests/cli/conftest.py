import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

# The one container builder, and the golden containers, live in tests/vectors.
VECTORS = Path(__file__).resolve().parent.parent / "vectors"
sys.path.insert(0, str(VECTORS))


# The version is written once, in the project() line of CMakeLists.txt.
VERSION = re.search(r"project\([^)]*VERSION\s+([0-9.]+)",
                    (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()).group(1)


def pytest_configure(config):
    if not os.environ.get("KIV_BIN"):
        raise pytest.UsageError("set KIV_BIN to the kiv program (tests/cli/run.sh does)")


@pytest.fixture(scope="session")
def kiv_path():
    return Path(os.environ["KIV_BIN"]).resolve()


@pytest.fixture
def kiv(kiv_path):
    """Runs kiv with the given arguments; stdout and stderr as bytes."""
    def run(*args, input=None, **kwargs):
        return subprocess.run([str(kiv_path), *map(str, args)], input=input, capture_output=True, **kwargs)
    return run
