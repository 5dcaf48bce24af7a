"""Benchmark of the kiv program against the physical limit of each command,
measured in the same run, with every file in the page cache:

  verify    limit = openssl dgst -sha256 of the container
  pack      limit = openssl dgst -sha256 of the payload + cp of the payload
  unpack    limit = openssl dgst -sha256 of the container + cp of the payload

for a 1 GiB payload, then what syncing OUT to the disk costs (pack as it
is, durable, against pack --no-sync: a 117-byte container and the 1 GiB one),
then the peak resident memory of verify, pack and unpack on a 4 GiB container. Runs are interleaved (ours, then the limit's
parts) and the median of each is kept, so that noise from other processes
hits both alike. Outputs are removed between runs, outside the timings.

  python3 bench/bench_cli.py KIV WORKDIR    (bash bench/run.sh cli does this)

WORKDIR must have room for about 9 GiB, on a disk (not tmpfs, where a sync
costs nothing); everything in it is deleted at the end.
"""
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

GIB = 1 << 30
ROUNDS = 7
SMALL_ROUNDS = 300
IV = "000102030405060708090a0b"
TARGETS = {"verify": 0.95, "pack": 0.9, "unpack": 0.9}


def timed(args):
    start = time.perf_counter()
    subprocess.run([str(a) for a in args], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak_resident(helper, args):
    """Through a small C helper: a child's ru_maxrss also counts the memory of
    the process it was forked from, which for this script is far more than kiv's."""
    result = subprocess.run([str(helper), *map(str, args)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            check=True)
    return int(result.stderr.rpartition(b"peak_rss_kib ")[2]) * 1024


def write_payload(path, size):
    """Incompressible bytes, quickly: one random block, each copy marked differently."""
    block = os.urandom(16 << 20)
    with path.open("wb") as f:
        for i in range(size // len(block)):
            f.write(i.to_bytes(8, "little") + block[8:])


def warm(*paths):
    for path in paths:
        with path.open("rb") as f:
            while f.read(8 << 20):
                pass


def machine():
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    flags = next((l for l in open("/proc/cpuinfo") if l.startswith("flags")), "")
    sha = "yes" if " sha_ni" in flags else "no"
    openssl = subprocess.run(["openssl", "version"], capture_output=True, text=True).stdout.strip()
    return f"CPU: {cpu}, {os.cpu_count()} cores; SHA extensions (sha_ni): {sha}; {openssl}"


def print_sync_cost(kiv, work, large_durable, large_no_sync):
    """The cost of syncing OUT (file and directory) in pack: a 117-byte container, interleaved runs."""
    small, out = work / "small.bin", work / "small.kiv"
    small.write_bytes(b"hello")
    times = {"durable": [], "--no-sync": []}
    for _ in range(SMALL_ROUNDS):
        times["durable"].append(timed([kiv, "pack", "-a", "ml-kem-768", "--iv", "01020304", small, out]))
        times["--no-sync"].append(timed([kiv, "pack", "--no-sync", "-a", "ml-kem-768", "--iv", "01020304", small, out]))
    size = out.stat().st_size
    durable, no_sync = (statistics.median(t) for t in times.values())
    print(f"\nsyncing OUT in pack (default) against pack --no-sync, on {work}")
    print(f"{size} B container, median of {SMALL_ROUNDS}: {durable * 1e3:.2f} ms against {no_sync * 1e3:.2f} ms, "
          f"the sync {100 * (durable - no_sync) / durable:.0f}% of the time")
    print(f"1 GiB payload, median of {ROUNDS}: {large_durable:.3f} s against {large_no_sync:.3f} s, "
          f"the sync {100 * (large_durable - large_no_sync) / large_durable:.0f}% of the time")


def main():
    kiv, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2])
    work.mkdir(parents=True, exist_ok=True)
    try:
        print(machine())
        print(subprocess.run([kiv, "--version"], capture_output=True, text=True).stdout.strip())
        payload, container, out = work / "payload.bin", work / "payload.kiv", work / "out"
        write_payload(payload, GIB)
        subprocess.run([kiv, "pack", "-a", "ml-kem-1024", "--iv", IV, payload, container],
                       check=True)
        warm(payload, container)

        times = {name: [] for name in ("verify", "pack", "unpack", "dgst container", "dgst payload", "cp payload",
                                       "pack --no-sync")}
        for _ in range(ROUNDS):
            times["verify"].append(timed([kiv, "verify", container]))
            times["dgst container"].append(timed(["openssl", "dgst", "-sha256", container]))
            times["pack"].append(timed([kiv, "pack", "-a", "ml-kem-1024", "--iv", IV,
                                        payload, out]))
            out.unlink()
            times["pack --no-sync"].append(timed([kiv, "pack", "--no-sync", "-a", "ml-kem-1024", "--iv", IV,
                                                  payload, out]))
            out.unlink()
            times["dgst payload"].append(timed(["openssl", "dgst", "-sha256", payload]))
            times["cp payload"].append(timed(["cp", payload, out]))
            out.unlink()
            times["unpack"].append(timed([kiv, "unpack", container, out]))
            out.unlink()
        m = {name: statistics.median(t) for name, t in times.items()}
        limits = {
            "verify": ("openssl dgst", m["dgst container"]),
            "pack": ("openssl dgst + cp", m["dgst payload"] + m["cp payload"]),
            "unpack": ("openssl dgst + cp", m["dgst container"] + m["cp payload"]),
        }
        print(f"\n1 GiB payload, page cache, median of {ROUNDS} interleaved runs "
              "(ratio = limit time / kiv time: throughput relative to the limit)")
        print(f"{'command':<8} {'kiv':>9} {'limit':>9}  {'':<18} {'ratio':>6}  target")
        for name, (what, limit) in limits.items():
            ratio = limit / m[name]
            verdict = "ok" if ratio >= TARGETS[name] else "BELOW"
            print(f"{name:<8} {m[name]:8.3f}s {limit:8.3f}s  {what:<18} {ratio:6.2f}  >= {TARGETS[name]}  {verdict}")
        for path in (payload, container):
            path.unlink()
        print_sync_cost(kiv, work, m["pack"], m["pack --no-sync"])

        # A sparse 4 GiB payload costs no disk to make; the container and the
        # unpacked copy are real files.
        helper = work / "peak_rss"
        subprocess.run(["cc", "-O1", "-o", helper, Path(__file__).parent.parent / "tests/cli/peak_rss.c"], check=True)
        big_payload, big_container = work / "big.bin", work / "big.kiv"
        with big_payload.open("wb") as f:
            f.truncate(4 * GIB)
        peaks = {"pack": peak_resident(helper, [kiv, "pack", "-a", "hqc-256", "--iv", "00", big_payload, big_container])}
        big_payload.unlink()
        peaks["verify"] = peak_resident(helper, [kiv, "verify", big_container])
        peaks["unpack"] = peak_resident(helper, [kiv, "unpack", big_container, out])
        print(f"\npeak resident memory, 4 GiB container ({big_container.stat().st_size} bytes); limit 64 MiB")
        for name, peak in peaks.items():
            print(f"{name:<8} {peak / (1 << 20):6.1f} MiB  {'ok' if peak < 64 << 20 else 'ABOVE'}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
