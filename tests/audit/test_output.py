"""The audit's one way of writing a file, and the texts it shows."""

import json
import os
import stat

import pytest
from store import VECTORS

from kiv_audit.output import check_writable, write_file
from kiv_audit.shown import LIMIT, shown


def _put(path, data=b"new"):
    write_file(str(path), lambda out: out.write(data))


@pytest.mark.parametrize("mode", [0o600, 0o640, 0o755])
def test_a_replaced_file_keeps_its_mode(mode, tmp_path):
    path = tmp_path / "out"
    path.write_bytes(b"old")
    path.chmod(mode)
    _put(path)
    assert (path.read_bytes(), stat.S_IMODE(path.stat().st_mode)) == (b"new", mode)
    assert os.listdir(tmp_path) == ["out"]


def test_a_new_file_gets_0666_less_the_umask_in_a_setgid_folder(tmp_path):
    folder = tmp_path / "shared"
    folder.mkdir()
    folder.chmod(0o2775)
    os.chown(folder, -1, 1234)
    old = os.umask(0o027)
    try:
        _put(folder / "out")
    finally:
        os.umask(old)
    status = (folder / "out").stat()
    assert (stat.S_IMODE(status.st_mode), status.st_gid) == (0o640, 1234)


def test_a_link_is_written_through_and_stays_a_link(tmp_path):
    (tmp_path / "real").mkdir()
    target = tmp_path / "real" / "target"
    target.write_bytes(b"old")
    target.chmod(0o600)
    (tmp_path / "link").symlink_to(target)
    _put(tmp_path / "link")
    assert (tmp_path / "link").is_symlink() and target.read_bytes() == b"new"
    assert stat.S_IMODE(target.stat().st_mode) == 0o600
    assert sorted(os.listdir(tmp_path / "real")) == ["target"]


def test_a_fifo_and_a_device_are_written_in_place(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        _put(fifo)
        assert os.read(reader, 10) == b"new"
    finally:
        os.close(reader)
    assert stat.S_ISFIFO(fifo.stat().st_mode)
    device = tmp_path / "null"
    os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    _put(device)
    assert stat.S_ISCHR(device.stat().st_mode) and sorted(os.listdir(tmp_path)) == ["fifo", "null"]


def test_a_failed_write_leaves_the_old_file_and_no_temporary(tmp_path):
    path = tmp_path / "out"
    path.write_bytes(b"old")

    def fail(out):
        out.write(b"half")
        raise OSError(28, os.strerror(28))

    with pytest.raises(OSError, match="No space left on device"):
        write_file(str(path), fail)
    assert path.read_bytes() == b"old" and os.listdir(tmp_path) == ["out"]


def test_writability_is_checked_without_leaving_anything(tmp_path):
    check_writable(str(tmp_path / "new.parquet"))
    assert os.listdir(tmp_path) == []
    with pytest.raises(FileNotFoundError):
        check_writable(str(tmp_path / "missing" / "new.parquet"))
    with pytest.raises(IsADirectoryError):
        check_writable(str(tmp_path))


# The rule's cases, shared with kiv, which shows texts the same way.
SHOWN_CASES = json.loads((VECTORS / "shown_text_cases.json").read_text(encoding="utf-8"))


@pytest.mark.parametrize("case", SHOWN_CASES["cases"], ids=lambda case: repr(case.get("input", case.get("input_hex")))[:40])
def test_shown_texts_follow_the_shared_rule(case):
    # A name that is not UTF-8 reaches Python as surrogate escapes (os.fsdecode).
    text = case["input"] if "input" in case else bytes.fromhex(case["input_hex"]).decode("utf-8", "surrogateescape")
    assert shown(text) == case["shown"]
    assert SHOWN_CASES["limit"] == LIMIT
