"""The command's memory does not grow with the store: rows stay on the workers."""

import os
import subprocess

from conftest import BIN

import store

# How much more the command may hold at its peak for ten times the objects:
# what it keeps per batch in flight and per summary, not per row.
GROWTH_LIMIT = 64 << 20
PER_FOLDER = 1000


def write_store(root, count, blob):
    for start in range(0, count, PER_FOLDER):
        folder = root / f"{start // PER_FOLDER:05d}"
        folder.mkdir(parents=True)
        for i in range(min(PER_FOLDER, count - start)):
            fd = os.open(folder / f"{i:04d}.kiv", os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            os.write(fd, blob)
            os.close(fd)


def peak_rss_of_audit(scheduler, source, out):
    process = subprocess.Popen([BIN / "kiv-audit", "--scheduler", scheduler, "--json", "--out", out, source],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    output = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0, output[-2000:]
    return usage.ru_maxrss * 1024, output


def test_peak_memory_at_300k_objects_is_that_at_30k(scheduler, tmp_path):
    blob = next(iter(store.small_objects(valid=1, damaged=0).values()))
    peaks = {}
    for count in (30_000, 300_000):
        root = tmp_path / f"store{count}"
        write_store(root, count, blob)
        peaks[count], output = peak_rss_of_audit(scheduler, root, tmp_path / f"out{count}")
        assert f'"objects": {count},' in output.decode(), output[-2000:]
    assert peaks[300_000] - peaks[30_000] < GROWTH_LIMIT, peaks
