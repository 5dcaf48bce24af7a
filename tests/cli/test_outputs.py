"""How pack and unpack write OUT, by what is there: a regular file replaced
with its mode, owner and group, a new file with the umask's mode, a link
written through, a FIFO or a device written in place, a directory refused;
and a writer killed at any step leaves the old file or the whole new one."""
import os
import stat
import subprocess
import threading
from pathlib import Path

import pytest

from container_parts import container
from test_io import compile_helper, names

PAYLOAD = b"the payload"
WORKED = container(data=PAYLOAD)
PACKED = container(data=PAYLOAD, metadata=None)  # what pack writes for --iv 01020304
PACK = ["pack", "-a", "ml-kem-768", "--iv", "01020304"]

needs_root = pytest.mark.skipif(os.geteuid() != 0, reason="giving a file another group and mknod need root")


def write_out(kiv, tmp_path, command, out, **kwargs):
    """Runs pack or unpack onto `out`; the process result and the bytes OUT should receive."""
    (tmp_path / "inputs").mkdir(exist_ok=True)
    source = tmp_path / "inputs" / "source"
    if command == "pack":
        source.write_bytes(PAYLOAD)
        return kiv(*PACK, source, out, **kwargs), PACKED
    source.write_bytes(WORKED)
    return kiv("unpack", source, out, **kwargs), PAYLOAD


def make_target(tmp_path, kind):
    """Builds what stands at OUT; returns OUT and the path that receives the bytes."""
    out = tmp_path / "out"
    if kind in ("0600", "0640 and a group", "read-only 0444"):
        mode = {"0600": 0o600, "0640 and a group": 0o640, "read-only 0444": 0o444}[kind]
        out.write_bytes(b"old contents")
        if kind == "0640 and a group":
            os.chown(out, -1, 4242)
        out.chmod(mode)
        return out, out
    if kind == "setgid directory":
        shared = tmp_path / "shared"
        shared.mkdir()
        os.chown(shared, -1, 4343)
        shared.chmod(0o2775)
        return shared / "out", shared / "out"
    if kind == "symbolic link":
        (tmp_path / "real").mkdir()
        real = tmp_path / "real" / "file"
        real.write_bytes(b"old contents")
        real.chmod(0o600)
        out.symlink_to("real/file")
        return out, real
    return out, out


@pytest.mark.parametrize("command", ["pack", "unpack"])
@pytest.mark.parametrize("kind, mode, group", [
    ("nothing", 0o644, 0),
    ("0600", 0o600, 0),
    pytest.param("0640 and a group", 0o640, 4242, marks=needs_root),
    ("read-only 0444", 0o444, 0),
    pytest.param("setgid directory", 0o644, 4343, marks=needs_root),
    ("symbolic link", 0o600, 0),
])
def test_a_file_at_out_is_replaced_keeping_its_mode(kiv, tmp_path, command, kind, mode, group):
    out, receiver = make_target(tmp_path, kind)
    (tmp_path / "inputs").mkdir()
    before = set(names(receiver.parent))
    result, expected = write_out(kiv, tmp_path, command, out, preexec_fn=lambda: os.umask(0o022))
    assert (result.returncode, result.stderr) == (0, b"")
    assert receiver.read_bytes() == expected
    st = receiver.stat()
    assert (stat.S_IMODE(st.st_mode), st.st_gid) == (mode, group)
    assert set(names(receiver.parent)) == before | {receiver.name}  # no temporary file left
    if kind == "symbolic link":
        assert out.is_symlink() and os.readlink(out) == "real/file"


@pytest.mark.parametrize("umask, mode", [(0o022, 0o644), (0o077, 0o600), (0o002, 0o664)])
def test_a_new_file_gets_the_mode_the_umask_gives(kiv, tmp_path, umask, mode):
    result, _ = write_out(kiv, tmp_path, "unpack", tmp_path / "new", preexec_fn=lambda: os.umask(umask))
    assert result.returncode == 0
    assert stat.S_IMODE((tmp_path / "new").stat().st_mode) == mode


@pytest.mark.parametrize("command", ["pack", "unpack"])
def test_a_fifo_is_written_in_place(kiv, tmp_path, command):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()))
    reader.start()
    result, expected = write_out(kiv, tmp_path, command, fifo, timeout=30)
    reader.join(timeout=30)
    assert (result.returncode, result.stderr) == (0, b"")
    assert received == [expected]
    assert stat.S_ISFIFO(fifo.lstat().st_mode)
    assert names(tmp_path) == ["fifo", "inputs"]


@needs_root
@pytest.mark.parametrize("command", ["pack", "unpack"])
@pytest.mark.parametrize("sync", [[], ["--no-sync"]], ids=["durable", "no-sync"])
def test_a_character_device_is_written_in_place(kiv, tmp_path, command, sync):
    null = tmp_path / "null"
    os.mknod(null, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    source = tmp_path / "source"
    source.write_bytes(PAYLOAD if command == "pack" else WORKED)
    args = [*PACK, *sync, source, null] if command == "pack" else ["unpack", *sync, source, null]
    result = kiv(*args)
    assert (result.returncode, result.stderr) == (0, b"")
    st = null.lstat()
    assert stat.S_ISCHR(st.st_mode) and st.st_rdev == os.makedev(1, 3)
    assert names(tmp_path) == ["null", "source"]


@pytest.mark.parametrize("command", ["pack", "unpack"])
def test_a_directory_or_a_link_to_one_is_refused(kiv, tmp_path, command):
    (tmp_path / "sub").mkdir()
    (tmp_path / "link").symlink_to("sub")
    for name in ("sub", "link"):
        result, _ = write_out(kiv, tmp_path, command, tmp_path / name)
        assert (result.returncode, result.stderr.decode()) == (2, f"kiv: {tmp_path / name}: Is a directory\n")
    assert names(tmp_path / "sub") == []


def test_unpack_writes_a_fifo_only_once_the_container_verified(kiv, tmp_path):
    """A damaged container gives the FIFO's reader nothing at all, though its payload came first."""
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()))
    reader.start()
    damaged = tmp_path / "damaged.kiv"
    damaged.write_bytes(WORKED[:-1] + bytes([WORKED[-1] ^ 1]))
    result = kiv("unpack", damaged, fifo, timeout=30)
    reader.join(timeout=30)
    assert (result.returncode, result.stderr.decode()) == (1, f"kiv: {damaged}: Checksum validation failed\n")
    assert received == [b""]


# ------------------------------------------------------------ a writer killed at each step

@pytest.fixture(scope="session")
def kill_shim(tmp_path_factory):
    return compile_helper(tmp_path_factory.mktemp("kill"), "kill_at.c", "kill_at.so", "-shared", "-fPIC", "-ldl")


@pytest.mark.parametrize("step, survivor", [
    ("openat:1", "old"),    # creating the temporary file
    ("write:1", "old"),     # the head
    ("write:3", "old"),     # within the payload
    ("fsync:1", "old"),     # all written, nothing synced
    ("renameat:1", "old"),  # synced, not yet renamed
    ("fsync:2", "new"),     # renamed, the directory not yet synced
])
@pytest.mark.parametrize("command", ["pack", "unpack"])
def test_a_writer_killed_at_any_step_leaves_the_old_file_or_the_whole_new_one(kiv, tmp_path, kill_shim, step,
                                                                               survivor, command):
    payload = bytes(range(256)) * 12288  # 3 MiB: several writes
    new = container(data=payload) if command == "pack" else payload
    source = tmp_path / "source"
    source.write_bytes(payload if command == "pack" else container(data=payload))
    out = tmp_path / "out"
    out.write_bytes(b"old contents")
    args = [*PACK, source, out] if command == "pack" else ["unpack", source, out]
    env = {**os.environ, "LD_PRELOAD": str(kill_shim), "KIV_TEST_KILL_AT": step}
    result = kiv(*args, env=env)
    assert result.returncode == -9
    assert out.read_bytes() == (b"old contents" if survivor == "old" else new)
