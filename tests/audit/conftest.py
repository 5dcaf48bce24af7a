"""Fixtures of the audit's tests: the Dask cluster and the S3 endpoint that
tests/audit/run.sh started on 127.0.0.1, the store of containers they read,
and the programs under test (kiv-audit, and kiv for the expected verdicts)."""

import os
import subprocess
import sys
from pathlib import Path
from typing import NamedTuple

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

import store  # noqa: E402

BIN = Path(sys.executable).parent
BUCKET = "kiv-audit"


def pytest_configure(config):
    for name in ("KIV_AUDIT_SCHEDULER", "KIV_AUDIT_S3_ENDPOINT"):
        if not os.environ.get(name):
            raise pytest.UsageError(f"set {name} (tests/audit/run.sh starts the services and does)")


def kiv_verify(paths) -> dict:
    """{path: "OK" or the error text} as `kiv verify` prints them."""
    verdicts = {}
    paths = [str(p) for p in paths]
    for start in range(0, len(paths), 2000):
        out = subprocess.run([BIN / "kiv", "verify", *paths[start:start + 2000]],
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            path, _, verdict = line.partition(": ")
            verdicts[path] = verdict
    return verdicts


def run_audit(*args, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run([BIN / "kiv-audit", *map(str, args)], capture_output=True, text=True, **kwargs)


def verdict(row: dict) -> str:
    return "OK" if row["valid"] else row["error"]


@pytest.fixture(scope="session")
def scheduler():
    return os.environ["KIV_AUDIT_SCHEDULER"]


@pytest.fixture(scope="session")
def client(scheduler):
    from distributed import Client

    with Client(scheduler) as client:
        client.wait_for_workers(2, timeout=60)
        yield client


@pytest.fixture(scope="session")
def storage_options():
    return {"endpoint_url": os.environ["KIV_AUDIT_S3_ENDPOINT"]}


@pytest.fixture(scope="session")
def s3(storage_options):
    import s3fs

    fs = s3fs.S3FileSystem(**storage_options)
    if not fs.exists(BUCKET):
        fs.mkdir(BUCKET)
    return fs


@pytest.fixture(scope="session")
def s3_options_args(storage_options):
    return [arg for key, value in storage_options.items() for arg in ("--storage-option", f"{key}={value}")]


class Store(NamedTuple):
    url: str          # s3://BUCKET/store
    expected: dict    # URL of each object -> kiv verify's verdict on the same bytes
    mirror: Path      # the same objects on the local disk


@pytest.fixture(scope="session")
def small_store(s3, tmp_path_factory) -> Store:
    objects = store.small_objects()
    mirror = tmp_path_factory.mktemp("mirror")
    store.write_mirror(mirror, objects)
    s3.pipe({f"{BUCKET}/store/{key}": blob for key, blob in objects.items()})
    verdicts = kiv_verify(mirror / key for key in objects)
    expected = {f"s3://{BUCKET}/store/{key}": verdicts[str(mirror / key)] for key in objects}
    return Store(f"s3://{BUCKET}/store", expected, mirror)
