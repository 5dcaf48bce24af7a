"""I/O failures (missing files, directories, permissions, files that change
size while read, a full disk, a signal) and large payloads: the message,
exit status 2, and never a partial output."""
import fcntl
import hashlib
import os
import pty
import re
import resource
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
from pathlib import Path

import pytest

from container_parts import container

DATA = b"hello"
WORKED = container()

MIB = 1 << 20


def names(directory):
    return sorted(p.name for p in Path(directory).iterdir())


@pytest.fixture
def files(tmp_path):
    container, payload = tmp_path / "in.kiv", tmp_path / "payload.bin"
    container.write_bytes(WORKED)
    payload.write_bytes(DATA)
    return container, payload


# ------------------------------------------------------------ missing files, directories

@pytest.mark.parametrize("command, subject, message", [
    (["verify", "{missing}"], "{missing}", "No such file or directory"),
    (["inspect", "{missing}"], "{missing}", "No such file or directory"),
    (["unpack", "{missing}", "{dir}/out"], "{missing}", "No such file or directory"),
    (["pack", "-a", "hqc-128", "--iv", "00", "{missing}", "{dir}/out"], "{missing}", "No such file or directory"),
    (["pack", "-a", "hqc-128", "-m", "{missing}", "{payload}", "{dir}/out"], "{missing}",
     "No such file or directory"),
    (["verify", "{dir}"], "{dir}", "Is a directory"),
    (["unpack", "{dir}", "{dir}/out"], "{dir}", "Is a directory"),
    (["pack", "-a", "hqc-128", "--iv", "00", "{dir}", "{dir}/out"], "{dir}", "Is a directory"),
    (["unpack", "{container}", "{dir}"], "{dir}", "Is a directory"),
    (["pack", "-a", "hqc-128", "--iv", "00", "{payload}", "{dir}"], "{dir}", "Is a directory"),
    (["unpack", "{container}", "{missing}/out"], "{missing}/out", "No such file or directory"),
    (["pack", "-a", "hqc-128", "--iv", "00", "{payload}", "{missing}/out"], "{missing}/out",
     "No such file or directory"),
    (["verify", "/dev/null"], "/dev/null", "not a regular file"),
])
def test_unreadable_inputs_and_unwritable_outputs(kiv, files, tmp_path, command, subject, message):
    container, payload = files
    where = {"missing": tmp_path / "missing", "dir": tmp_path, "container": container, "payload": payload}
    result = kiv(*[arg.format(**where) for arg in command])
    assert (result.returncode, result.stdout) == (2, b"")
    assert result.stderr.decode() == f"kiv: {subject.format(**where)}: {message}\n"
    assert names(tmp_path) == ["in.kiv", "payload.bin"]


def test_inspect_json_still_gives_a_line_for_an_unreadable_file(kiv, tmp_path):
    result = kiv("inspect", "--json", tmp_path / "missing")
    assert result.returncode == 2
    assert result.stdout.decode() == (
        f'{{"file":"{tmp_path}/missing","valid":false,"error":"No such file or directory","version":null,'
        '"algorithm_id":null,"algorithm":null,"flags":null,"metadata":null,"canonical":null,"data_length":null,'
        '"total_size":null}\n')


# ------------------------------------------------------------ permissions

@pytest.fixture
def unprivileged(kiv_path):
    """A directory everyone may enter, a copy of kiv in it, and a way to run
    that copy as nobody (root reads and writes regardless of permission bits)."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        pytest.skip("needs root and setpriv to drop privileges")
    directory = Path(tempfile.mkdtemp(prefix="kiv-perm-"))
    directory.chmod(0o755)
    program = directory / "kiv"
    shutil.copy(kiv_path, program)

    def run(*args):
        return subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", str(program),
                               *map(str, args)], capture_output=True)
    yield directory, run
    shutil.rmtree(directory)


def test_permission_denied_reading_and_writing(unprivileged):
    directory, run = unprivileged
    secret = directory / "secret.kiv"
    secret.write_bytes(WORKED)
    secret.chmod(0o600)
    readable = directory / "readable.kiv"
    readable.write_bytes(WORKED)
    readable.chmod(0o644)
    locked = directory / "locked"
    locked.mkdir(mode=0o555)

    result = run("verify", secret)
    assert (result.returncode, result.stderr.decode()) == (2, f"kiv: {secret}: Permission denied\n")
    result = run("pack", "-a", "hqc-128", "--iv", "00", secret, locked / "x")
    assert (result.returncode, result.stderr.decode()) == (2, f"kiv: {secret}: Permission denied\n")
    result = run("unpack", readable, locked / "out.bin")
    assert (result.returncode, result.stderr.decode()) == (2, f"kiv: {locked}/out.bin: Permission denied\n")
    assert names(locked) == []


# ------------------------------------------------------------ files that change size while read

def compile_helper(directory, source, output, *flags):
    compiler = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if compiler is None:
        pytest.skip("needs a C compiler to build " + source)
    subprocess.run([compiler, "-O1", *flags, "-o", str(directory / output),
                    str(Path(__file__).with_name(source))], check=True)
    return directory / output


@pytest.fixture(scope="session")
def resize_shim(tmp_path_factory):
    return compile_helper(tmp_path_factory.mktemp("shim"), "resize_on_read.c", "resize_on_read.so",
                          "-shared", "-fPIC", "-ldl")


@pytest.fixture(scope="session")
def peak_rss(tmp_path_factory):
    return compile_helper(tmp_path_factory.mktemp("peak"), "peak_rss.c", "peak_rss")


@pytest.mark.parametrize("new_size", [100, 200], ids=["shrinks", "grows"])
@pytest.mark.parametrize("command", ["verify", "inspect", "unpack", "pack"])
def test_a_file_that_changes_size_while_read_is_an_io_error(kiv, files, tmp_path, resize_shim, command, new_size):
    container, payload = files
    target = payload if command == "pack" else container
    args = {"verify": ["verify", container], "inspect": ["inspect", container],
            "unpack": ["unpack", container, tmp_path / "out"],
            "pack": ["pack", "-a", "hqc-128", "--iv", "00", payload, tmp_path / "out"]}[command]
    if command == "pack":
        new_size = 2 if new_size == 100 else 9
    env = dict(os.environ, LD_PRELOAD=str(resize_shim), KIV_TEST_RESIZE_PATH=str(target),
               KIV_TEST_RESIZE_TO=str(new_size))
    result = kiv(*args, env=env)
    assert result.returncode == 2
    assert result.stderr.decode() == f"kiv: {target}: file changed size while being read\n"
    assert result.stdout == b""
    assert names(tmp_path) == ["in.kiv", "payload.bin"]


# ------------------------------------------------------------ full disk, file size limit, signals

@pytest.fixture(scope="module")
def four_mib(tmp_path_factory, kiv_path):
    directory = tmp_path_factory.mktemp("four_mib")
    payload, container = directory / "payload.bin", directory / "in.kiv"
    payload.write_bytes(bytes(range(256)) * (16 * 1024))
    subprocess.run([str(kiv_path), "pack", "-a", "hqc-128", "--iv", "00", payload, container], check=True)
    return payload, container


FULL_DISK_COMMANDS = {
    "unpack": '"$KIV" unpack "$CONTAINER" "$DIR/out"',
    "pack": '"$KIV" pack -a hqc-128 --iv 00 "$PAYLOAD" "$DIR/out"',
    "pack from standard input": '"$KIV" pack -a hqc-128 --iv 00 - "$DIR/out" < "$PAYLOAD"',
}


@pytest.mark.parametrize("command", FULL_DISK_COMMANDS)
def test_a_full_disk_leaves_no_partial_output(kiv_path, four_mib, tmp_path, command):
    """A 1 MiB tmpfs mounted in a private mount namespace (gone with the process)."""
    payload, container = four_mib
    if shutil.which("unshare") is None:
        pytest.skip("needs unshare")
    script = ('mount -t tmpfs -o size=1m tmpfs "$DIR" || exit 99\n'
              + FULL_DISK_COMMANDS[command] + '\ncode=$?\nls -A "$DIR"\nexit $code\n')
    env = dict(os.environ, KIV=str(kiv_path), DIR=str(tmp_path), PAYLOAD=str(payload), CONTAINER=str(container))
    result = subprocess.run(["unshare", "-m", "sh", "-c", script], env=env, capture_output=True)
    if result.returncode == 99 or b"unshare failed" in result.stderr:
        pytest.skip("cannot mount a small tmpfs here: " + result.stderr.decode().strip())
    assert result.returncode == 2
    assert result.stderr.decode() == f"kiv: {tmp_path}/out: No space left on device\n"
    assert result.stdout == b""  # ls found nothing left on the full file system


@pytest.mark.parametrize("command", ["unpack", "pack"])
def test_a_file_size_limit_leaves_no_partial_output(kiv, four_mib, tmp_path, command):
    payload, container = four_mib
    out = tmp_path / "out"
    out.write_bytes(b"previous")
    args = ["unpack", container, out] if command == "unpack" else ["pack", "-a", "hqc-128", "--iv", "00", payload, out]
    limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (MIB, MIB))  # noqa: E731
    result = kiv(*args, preexec_fn=limit)
    assert (result.returncode, result.stderr.decode()) == (2, f"kiv: {out}: File too large\n")
    assert names(tmp_path) == ["out"] and out.read_bytes() == b"previous"


def test_a_signal_while_writing_removes_the_temporary_file(kiv_path, tmp_path):
    out = tmp_path / "out.kiv"
    process = subprocess.Popen([str(kiv_path), "pack", "-a", "hqc-128", "--iv", "00", "-", str(out)],
                               stdin=subprocess.PIPE, stderr=subprocess.PIPE)
    process.stdin.write(bytes(MIB))
    process.stdin.flush()
    deadline = time.monotonic() + 10
    while not names(tmp_path) and time.monotonic() < deadline:
        time.sleep(0.01)
    assert len(names(tmp_path)) == 1 and names(tmp_path)[0].startswith(".out.kiv.")
    process.send_signal(signal.SIGTERM)
    assert process.wait(timeout=10) == -signal.SIGTERM
    process.stdin.close()
    process.stderr.close()
    assert names(tmp_path) == []


# ------------------------------------------------------------ large payloads, bounded memory, progress

def run_measured(peak_rss, args, **kwargs):
    """Runs a command; its exit status, its stderr and its own peak resident memory in bytes."""
    result = subprocess.run([str(peak_rss), *map(str, args)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            **kwargs)
    stderr, _, figure = result.stderr.rpartition(b"peak_rss_kib ")
    return result.returncode, stderr, int(figure) * 1024


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    """A payload of 256 MiB and a bit (not a whole number of read chunks)."""
    directory = tmp_path_factory.mktemp("large")
    payload = directory / "payload.bin"
    block = hashlib.sha256(b"seed").digest() * (MIB // 32)
    digest = hashlib.sha256()
    with payload.open("wb") as f:
        for i in range(256):
            chunk = bytes([i]) + block[1:]
            f.write(chunk)
            digest.update(chunk)
        f.write(b"tail" * 3001)
        digest.update(b"tail" * 3001)
    yield directory, payload, digest.hexdigest()
    shutil.rmtree(directory)


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(8 * MIB):
            digest.update(chunk)
    return digest.hexdigest()


def test_large_payload_round_trips_in_bounded_memory(kiv_path, peak_rss, large):
    directory, payload, payload_digest = large
    container, back = directory / "large.kiv", directory / "back.bin"
    for args in (["pack", "-a", "ml-kem-1024", "--iv", "0102", payload, container],
                 ["verify", container],
                 ["unpack", container, back]):
        code, stderr, peak = run_measured(peak_rss, [kiv_path, *args])
        assert (code, stderr) == (0, b""), args
        # A 1 MiB buffer and the program itself; the payload is never held.
        assert peak < 16 * MIB, f"{args[0]}: {peak} bytes resident"
    assert container.stat().st_size == payload.stat().st_size + 52 + 56
    assert file_digest(back) == payload_digest
    back.unlink()

    # From standard input, the same container.
    spooled = directory / "spooled.kiv"
    with payload.open("rb") as stdin:
        code, stderr, peak = run_measured(peak_rss, [kiv_path, "pack", "-a", "ml-kem-1024", "--iv", "0102", "-",
                                                     spooled], stdin=stdin)
    assert (code, stderr) == (0, b"") and peak < 16 * MIB
    assert file_digest(spooled) == file_digest(container)
    spooled.unlink()


def test_progress_appears_only_on_a_terminal(kiv_path, large):
    directory, payload, _ = large
    container = directory / "large.kiv"
    if not container.exists():
        subprocess.run([str(kiv_path), "pack", "-a", "hqc-128", "--iv", "00", payload, container], check=True)
    quiet = subprocess.run([str(kiv_path), "verify", container], capture_output=True)
    assert (quiet.returncode, quiet.stderr) == (0, b"")

    controller, terminal = pty.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 120, 0, 0))
    try:
        shown = subprocess.run([str(kiv_path), "verify", container], stdout=subprocess.PIPE, stderr=terminal)
        os.close(terminal)
        text = b""
        while True:
            try:
                chunk = os.read(controller, 65536)
            except OSError:  # EIO: the terminal's other side is closed
                break
            if not chunk:
                break
            text += chunk
    finally:
        os.close(controller)
    assert shown.returncode == 0 and shown.stdout == f"{container}: OK\n".encode()
    assert text.startswith(b"\r") and b" / 256.0 MiB  " in text and b"/s  " in text and b" left" in text
    assert re.search(rb"\[#*\.*\]", text)  # the bar, with room for it on a 120-column terminal
    assert text.endswith(b"\r\x1b[K")  # erased at the end
