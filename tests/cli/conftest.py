import os
import subprocess
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))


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
