import os
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
# What the program says about itself, read the way the generators read it.
sys.path.insert(0, str(ROOT / "docs" / "generate"))


@pytest.fixture(scope="session")
def build():
    """The CMake build tree that made kiv, its man page and its completion."""
    path = Path(os.environ.get("KIV_DOCS_BUILD", ROOT / "build" / "docs" / "cmake")).resolve()
    if not (path / "docs" / "kiv.1").exists():
        pytest.fail(f"{path} has no docs/kiv.1: run 'bash docs/build.sh' first")
    return path


@pytest.fixture(scope="session")
def kiv(build):
    return build / "src" / "cli" / "kiv"


@pytest.fixture(scope="session")
def commands(kiv):
    import kiv_help
    return kiv_help.commands(str(kiv))
