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


@pytest.fixture(scope="session")
def man_pages(build, commands):
    """{command: (its man page, what its help says)}: kiv's from the CMake
    build, kiv-audit's as docs/build.sh made it (only a wheel installs it)."""
    import argparse_help

    audit_page = ROOT / "build" / "docs" / "generated" / "kiv-audit.1"
    if not audit_page.exists():
        pytest.fail(f"no {audit_page}: run 'bash docs/build.sh' first")
    return {"kiv": (build / "docs" / "kiv.1", commands),
            "kiv-audit": (audit_page, argparse_help.commands("kiv_audit", "kiv-audit"))}
