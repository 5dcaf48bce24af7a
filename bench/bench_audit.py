"""Benchmark of kiv-audit against what it is measured by, in the same run:

  small files   a local cluster with one worker auditing 100,000 small
                containers, against `kiv verify` of the same files in one
                process (the cluster's start-up not counted)
  scaling       two workers against one, on the same files
  1 GiB         one 1 GiB container through a worker, against
                `openssl dgst -sha256` of the same file
  client memory the peak resident memory of the `kiv-audit` command (with
                `--out FOLDER`, on the two workers' scheduler) auditing
                1,000,000 small files, against auditing 100,000 of them
                (the 900,000 more are copies of the 100,000, written once;
                KIV_BENCH_AUDIT_MILLION=0 leaves this row out)
  remote        one worker auditing 5,000 small objects in S3 (moto's
                server) through a proxy that delays every request by 20 ms,
                against a loop of one blocking `cat_file` per object through
                the same proxy (timed on its first 500 objects: at 20 ms a
                request and more, the whole loop would take minutes); and the
                worker's CPU time per object in that run
  verify_files  kiv_binary_format.verify_files over the same small files in
                this process, in batches of the audit's local batch size,
                against `kiv verify` (both given the same relative names);
                and two threads calling it at once against one (the call
                runs without the interpreter lock)

Every file is in the page cache. Each local figure is the median of
interleaved runs; the memory and remote rows are one run each. Ratios are
throughput ratios (higher is better for kiv-audit), but for memory (lower
is better). The workers are pinned to two cores (taskset), as is `kiv
verify`; the command, the scheduler and the services run on the others.

  python bench/bench_audit.py KIV WORKDIR    (bash bench/run.sh audit does this)

WORKDIR is filled with about 1.1 GiB of files (about 4 GiB more of disk for the
million files) and deleted at the end. Every service binds 127.0.0.1.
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
MILLION = 1_000_000
REMOTE_OBJECTS = 5_000
BLOCKING_SAMPLE = 500
DELAY_MS = 20
TARGETS = {"one worker / kiv verify": 1.0, "two workers / one": 1.7, "1 GiB / openssl dgst": 0.9,
           "verify_files / kiv verify": 1.0, "verify_files 2 threads / 1": 1.7,
           "remote / blocking cat_file": 8.0}
CEILINGS = {"client RSS 1M / 100k": 1.1}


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


def audit_time(client, source):
    """(Seconds of the whole run, listing on the command's side included;
    seconds from the first batch's start on a worker to the last batch's end,
    from Dask's task stream) of auditing `source`."""
    from distributed import get_task_stream
    from kiv_audit.engine import run

    start = time.perf_counter()
    with get_task_stream(client) as stream:
        inventory = run([str(source)], client=client)
    elapsed = time.perf_counter() - start
    if inventory.unreadable or not all(inventory.table.column("valid").to_pylist()):
        raise SystemExit(f"{source}: not every container verified")
    computed = [part for task in stream.data for part in task["startstops"] if part["action"] == "compute"]
    return elapsed, max(p["stop"] for p in computed) - min(p["start"] for p in computed)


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


def row(name, ours, theirs, ratio, unit="s"):
    if name in CEILINGS:
        limit = CEILINGS[name]
        verdict, target = ("ok" if ratio <= limit else "ABOVE TARGET"), f"<= {limit}"
    else:
        limit = TARGETS[name]
        verdict, target = ("ok" if ratio >= limit else "BELOW TARGET"), f">= {limit}"
    print(f"{name:26s} ours {ours:8.3f} {unit}   peer {theirs:8.3f} {unit}   ratio {ratio:5.2f}  (target {target})"
          f"  {verdict}")


def pin(client, cores):
    """Pins every thread of the client's worker processes to `cores`; the
    threads they start later inherit it."""
    for pid in set(client.run(os.getpid).values()):
        subprocess.run(["taskset", "-a", "-p", "-c", ",".join(map(str, cores)), str(pid)], check=True,
                       stdout=subprocess.DEVNULL)


def copy_store(small: Path, names, extra: Path, copies: int) -> float:
    """Writes `copies` more copies of the small files under `extra` (one
    folder of 1,000 per original folder and copy); the seconds it took."""
    start = time.perf_counter()
    contents = [(small / name).read_bytes() for name in names]
    for copy in range(copies):
        for i, (name, data) in enumerate(zip(names, contents)):
            if i % 1000 == 0:
                folder = extra / f"{copy:03d}-{name.split('/')[0]}"
                folder.mkdir(parents=True)
            fd = os.open(folder / name.split("/")[1], os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            os.write(fd, data)
            os.close(fd)
    return time.perf_counter() - start


def client_peak_rss(scheduler: str, sources, out: Path) -> float:
    """Peak resident memory, in MiB, of the kiv-audit command writing a
    dataset of `sources` with the given scheduler's workers."""
    command = [sys.executable, "-m", "kiv_audit", "--scheduler", scheduler, "--json", "--out", str(out),
               *map(str, sources)]
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"{' '.join(command)}: exit {process.returncode}")
    shutil.rmtree(out)
    return usage.ru_maxrss / 1024


def free_port() -> int:
    import socket

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@contextlib.contextmanager
def delayed_s3():
    """A moto S3 server on 127.0.0.1 and a proxy in front of it delaying each
    request by DELAY_MS: yields (the server's URL, the proxy's URL)."""
    import urllib.request

    port = free_port()
    moto = subprocess.Popen([str(Path(sys.executable).parent / "moto_server"), "-H", "127.0.0.1", "-p", str(port)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    proxy = subprocess.Popen([sys.executable, str(ROOT / "bench" / "delaying_proxy.py"), str(port), str(DELAY_MS)],
                             stdout=subprocess.PIPE, text=True)
    try:
        proxy_port = int(proxy.stdout.readline())
        for _ in range(300):
            try:
                urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        yield f"http://127.0.0.1:{port}", f"http://127.0.0.1:{proxy_port}"
    finally:
        for process in (proxy, moto):
            process.kill()
            process.wait()


def remote_rows(client, small: Path, names):
    """One worker's audit of REMOTE_OBJECTS objects through the delaying proxy
    against a blocking cat_file loop through it: (audit seconds, loop seconds
    scaled to the same objects, worker CPU seconds per object)."""
    import s3fs
    from kiv_audit.engine import run

    with delayed_s3() as (direct, delayed):
        store = s3fs.S3FileSystem(endpoint_url=direct, skip_instance_cache=True)
        store.mkdir("bench")
        keys = [f"bench/{name}" for name in names[:REMOTE_OBJECTS]]
        start = time.perf_counter()
        store.pipe({key: (small / name).read_bytes() for key, name in zip(keys, names)})
        print(f"{REMOTE_OBJECTS:,} objects put into moto's server in {time.perf_counter() - start:.1f} s", flush=True)

        slow = s3fs.S3FileSystem(endpoint_url=delayed, skip_instance_cache=True)
        start = time.perf_counter()
        for key in keys[:BLOCKING_SAMPLE]:
            slow.cat_file(key)
        loop = (time.perf_counter() - start) * REMOTE_OBJECTS / BLOCKING_SAMPLE

        cpu_before = client.run(time.process_time)
        start = time.perf_counter()
        inventory = run(["s3://bench/"], client=client, storage_options={"endpoint_url": delayed})
        elapsed = time.perf_counter() - start
        cpu = sum(client.run(time.process_time).values()) - sum(cpu_before.values())
        valid = inventory.table.column("valid").to_pylist()
        if len(valid) != REMOTE_OBJECTS or not all(valid):
            raise SystemExit("s3://bench/: not every object verified")
    return elapsed, loop, cpu / REMOTE_OBJECTS


def main():
    kiv, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    million = os.environ.get("KIV_BENCH_AUDIT_MILLION", "1") != "0"
    # Credentials for moto, which accepts any; the workers inherit them, and
    # botocore never looks for an instance's metadata service.
    os.environ.update(AWS_ACCESS_KEY_ID="kiv-bench", AWS_SECRET_ACCESS_KEY="kiv-bench",
                      AWS_DEFAULT_REGION="us-east-1", AWS_EC2_METADATA_DISABLED="true")
    for name in ("AWS_PROFILE", "AWS_SESSION_TOKEN", "HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy"):
        os.environ.pop(name, None)
    cores = sorted(os.sched_getaffinity(0))
    if len(cores) < 3:
        raise SystemExit("needs three cores or more: two for the workers, the rest for the command and scheduler")
    worker_cores = cores[-2:]
    pinned = ["taskset", "-c", ",".join(map(str, worker_cores))]
    work.mkdir(parents=True, exist_ok=True)
    small, large = work / "small", work / "large"
    small.mkdir(exist_ok=True)
    large.mkdir(exist_ok=True)
    try:
        print(machine())
        print(f"workers and kiv verify pinned to cores {worker_cores}; the command and the scheduler on the other"
              f" {len(cores) - 2}")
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
        sum(1 for _ in iter_sources([str(small)], sized=False))  # as the command lists them
        listing = time.perf_counter() - start
        start = time.perf_counter()
        sum(1 for _ in iter_sources([str(small)]))  # with a stat per file, as --since lists them
        listing_sized = time.perf_counter() - start

        from kiv_audit.engine import local_client

        logging.getLogger("distributed").setLevel(logging.ERROR)
        times = {key: [] for key in ("kiv", "one", "two", "one-span", "two-span", "large", "openssl", "native",
                                     "native2")}
        with contextlib.ExitStack() as clusters:
            one = clusters.enter_context(local_client(1))
            two = clusters.enter_context(local_client(2))
            pin(one, worker_cores)
            pin(two, worker_cores)
            audit_time(one, small / "000")  # workers import everything once
            audit_time(two, small / "000")
            for _ in range(ROUNDS):
                times["kiv"].append(timed([*pinned, kiv, "verify", *names], cwd=small))
                for name, client in (("one", one), ("two", two)):
                    wall, span = audit_time(client, small)
                    times[name].append(wall)
                    times[f"{name}-span"].append(span)
                times["large"].append(audit_time(one, container)[0])
                times["openssl"].append(timed(["openssl", "dgst", "-sha256", container]))
                times["native"].append(verify_files_time(names, small, 1))
                times["native2"].append(verify_files_time(names, small, 2))
            median = {key: statistics.median(values) for key, values in times.items()}
            print(f"{SMALL_FILES:,} small files; listing them alone takes {listing:.3f} s ({listing_sized:.3f} s"
                  " with a stat each; the runs below list them while the workers verify)")
            # The workers' span: from the first batch started to the last
            # one done, which leaves out the command's start-up and what its
            # listing does before the first batch.
            row("one worker / kiv verify", median["one-span"], median["kiv"], median["kiv"] / median["one-span"])
            row("two workers / one", median["two-span"], median["one-span"], median["one-span"] / median["two-span"])
            row("1 GiB / openssl dgst", median["large"], median["openssl"], median["openssl"] / median["large"])
            row("verify_files / kiv verify", median["native"], median["kiv"], median["kiv"] / median["native"])
            row("verify_files 2 threads / 1", median["native2"], median["native"],
                median["native"] / median["native2"])
            print(f"workers' span: one worker {SMALL_FILES / median['one-span']:,.0f} objects/s, two"
                  f" {SMALL_FILES / median['two-span']:,.0f}; whole runs, listing included: one worker"
                  f" {SMALL_FILES / median['one']:,.0f} objects/s ({median['kiv'] / median['one']:.2f} times kiv"
                  f" verify), two {SMALL_FILES / median['two']:,.0f} ({median['one'] / median['two']:.2f} times"
                  f" one); 1 GiB: {1024 / median['large']:,.0f} MiB/s")
            print(f"verify_files: {SMALL_FILES / median['native']:,.0f} objects/s in one thread,"
                  f" {SMALL_FILES / median['native2']:,.0f} in two; kiv verify: {SMALL_FILES / median['kiv']:,.0f}")

            if million:
                extra = work / "extra"
                writing = copy_store(small, names, extra, MILLION // SMALL_FILES - 1)
                scheduler = two.scheduler.address
                start = time.perf_counter()
                at_million = client_peak_rss(scheduler, [small, extra], work / "out-1m")
                million_time = time.perf_counter() - start
                at_small = client_peak_rss(scheduler, [small], work / "out-100k")
                print(f"{MILLION - SMALL_FILES:,} more files (copies) written in {writing:.1f} s; the command"
                      f" audited the {MILLION:,} with two workers in {million_time:.1f} s")
                row("client RSS 1M / 100k", at_million, at_small, at_million / at_small, unit="MiB")
                shutil.rmtree(extra)
            else:
                print("client RSS 1M / 100k: left out (KIV_BENCH_AUDIT_MILLION=0)")

            remote, loop, cpu = remote_rows(one, small, names)
            row("remote / blocking cat_file", remote, loop, loop / remote)
            print(f"remote: {REMOTE_OBJECTS:,} objects through a {DELAY_MS} ms proxy, one worker:"
                  f" {REMOTE_OBJECTS / remote:,.0f} objects/s; the blocking loop {REMOTE_OBJECTS / loop:,.1f}"
                  f" objects/s; worker CPU {cpu * 1e6:,.0f} us per object")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
