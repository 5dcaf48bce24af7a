"""Benchmark of kiv-audit against what it is measured by, in the same run:

  small files   a local cluster with one worker auditing 100,000 small
                containers, against `kiv verify` of the same files in one
                process (the cluster's start-up not counted)
  scaling       two workers against one, on the same files
  1 GiB         one 1 GiB container through a worker, against
                `openssl dgst -sha256` of the same file
  verify_files  kiv_binary_format.verify_files over the same small files in
                this process, in batches of the audit's local batch size,
                against `kiv verify` (both given the same relative names);
                and two threads calling it at once against one (the call
                runs without the interpreter lock)

Every file is in the page cache. Each figure is the median of interleaved
runs; ratios are throughput ratios (higher is better for kiv-audit).

  python bench/bench_audit.py KIV WORKDIR    (bash bench/run.sh audit does this)

WORKDIR is filled with about 1.1 GiB of files and deleted at the end.
"""
import contextlib
import logging
import random
import resource
import shutil
import statistics
import subprocess
import os
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "tests" / "vectors"))

import container_parts as parts  # noqa: E402
from bench_cli import machine, warm, write_payload  # noqa: E402

SMALL_FILES = 100_000
ROUNDS = 3
TARGETS = {"one worker / kiv verify": 0.8, "two workers / one": 1.6, "1 GiB / openssl dgst": 0.9,
           "verify_files / kiv verify": 1.0, "verify_files 2 threads / 1": 1.7}


def write_small_files(folder: Path) -> list:
    """100,000 containers of 130 to 1,200 bytes, 1,000 to a folder; their paths, relative to `folder`."""
    rng = random.Random(100_000)
    names = []
    for i in range(SMALL_FILES):
        name = f"{i // 1000:03d}/{i:06d}.kiv"
        if i % 1000 == 0:
            (folder / name).parent.mkdir(parents=True, exist_ok=True)
        metadata = parts.metadata_text(iv=rng.randbytes(12), tag=rng.randbytes(16))
        (folder / name).write_bytes(parts.container(metadata, rng.randbytes(rng.randint(0, 1000))))
        names.append(name)
    return names


def timed(args, cwd=None):
    start = time.perf_counter()
    subprocess.run([str(a) for a in args], check=True, stdout=subprocess.DEVNULL, cwd=cwd,
                   preexec_fn=_room_for_arguments)
    return time.perf_counter() - start


def _room_for_arguments():
    # 100,000 file names are more than the default 2 MiB of arguments: the
    # kernel allows a quarter of the stack limit.
    resource.setrlimit(resource.RLIMIT_STACK, (256 << 20, resource.getrlimit(resource.RLIMIT_STACK)[1]))


def audit_time(client, source) -> float:
    from kiv_audit.engine import run

    start = time.perf_counter()
    inventory = run([str(source)], client=client)
    elapsed = time.perf_counter() - start
    if inventory.unreadable or not all(inventory.table.column("valid").to_pylist()):
        raise SystemExit(f"{source}: not every container verified")
    return elapsed


def verify_files_time(names, folder: Path, threads: int) -> float:
    """Seconds for `threads` threads to verify `names` (relative to `folder`)
    between them with verify_files, one batch per call."""
    import kiv_binary_format
    from kiv_audit import LOCAL_BATCH_SIZE

    batches = [names[i:i + LOCAL_BATCH_SIZE] for i in range(0, len(names), LOCAL_BATCH_SIZE)]
    invalid = []

    def verify(share):
        for batch in share:
            if not all(kiv_binary_format.verify_files(batch)["valid"]):
                invalid.append(batch[0])

    workers = [threading.Thread(target=verify, args=(batches[i::threads],)) for i in range(threads)]
    here = os.getcwd()
    os.chdir(folder)
    try:
        start = time.perf_counter()
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        elapsed = time.perf_counter() - start
    finally:
        os.chdir(here)
    if invalid:
        raise SystemExit(f"{folder}: not every container verified")
    return elapsed


def row(name, ours, theirs, ratio):
    target = TARGETS[name]
    verdict = "ok" if ratio >= target else "BELOW TARGET"
    print(f"{name:26s} ours {ours:8.3f} s   peer {theirs:8.3f} s   ratio {ratio:5.2f}  (target >= {target})  {verdict}")


def main():
    kiv, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    work.mkdir(parents=True, exist_ok=True)
    small, large = work / "small", work / "large"
    small.mkdir(exist_ok=True)
    large.mkdir(exist_ok=True)
    try:
        print(machine())
        names = write_small_files(small)
        payload, container = work / "payload.bin", large / "payload.kiv"
        write_payload(payload, 1 << 30)
        subprocess.run([kiv, "pack", "-a", "ml-kem-1024", "--iv", "000102030405060708090a0b", payload, container],
                       check=True)
        payload.unlink()
        warm(container)
        timed([kiv, "verify", *names], cwd=small)  # the page cache holds them now

        from kiv_audit.sources import iter_sources
        start = time.perf_counter()
        sum(1 for _ in iter_sources([str(small)]))
        listing = time.perf_counter() - start

        from kiv_audit.engine import local_client

        logging.getLogger("distributed").setLevel(logging.ERROR)
        times = {key: [] for key in ("kiv", "one", "two", "large", "openssl", "native", "native2")}
        with contextlib.ExitStack() as clusters:
            one = clusters.enter_context(local_client(1))
            two = clusters.enter_context(local_client(2))
            audit_time(one, small / "000")  # workers import everything once
            audit_time(two, small / "000")
            for _ in range(ROUNDS):
                times["kiv"].append(timed([kiv, "verify", *names], cwd=small))
                times["one"].append(audit_time(one, small))
                times["two"].append(audit_time(two, small))
                times["large"].append(audit_time(one, container))
                times["openssl"].append(timed(["openssl", "dgst", "-sha256", container]))
                times["native"].append(verify_files_time(names, small, 1))
                times["native2"].append(verify_files_time(names, small, 2))
        median = {key: statistics.median(values) for key, values in times.items()}
        print(f"{SMALL_FILES:,} small files; listing them alone takes {listing:.3f} s (the runs below list"
              " them while the workers verify)")
        row("one worker / kiv verify", median["one"], median["kiv"], median["kiv"] / median["one"])
        row("two workers / one", median["two"], median["one"], median["one"] / median["two"])
        row("1 GiB / openssl dgst", median["large"], median["openssl"], median["openssl"] / median["large"])
        row("verify_files / kiv verify", median["native"], median["kiv"], median["kiv"] / median["native"])
        row("verify_files 2 threads / 1", median["native2"], median["native"], median["native"] / median["native2"])
        print(f"one worker: {SMALL_FILES / median['one']:,.0f} objects/s; two: {SMALL_FILES / median['two']:,.0f}"
              f" objects/s; 1 GiB: {1024 / median['large']:,.0f} MiB/s")
        print(f"verify_files: {SMALL_FILES / median['native']:,.0f} objects/s in one thread,"
              f" {SMALL_FILES / median['native2']:,.0f} in two; kiv verify: {SMALL_FILES / median['kiv']:,.0f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
