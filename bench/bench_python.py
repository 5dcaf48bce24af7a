"""Benchmark of the Python module against the physical limit of each
operation, both measured in this process and run.

    from_bytes    limit = hashlib SHA-256 of the container + one bytes copy of the payload
    to_bytes      limit = SHA-256 of the prefix + one bytes copy of the container
    build+write   limit = one SHA-256 pass + two copies (payload in, container out)
    total_size    limit = that of to_bytes, whose length it reports

For the 117-byte container the limit is one hashlib.sha256(container).digest()
call: at that size the fixed cost of a Python call dominates.

The key-sized container is an ML-KEM-768 one: 12-byte IV, 16-byte tag,
1184-byte KEM public key, 1088-byte KEM ciphertext (about 3.1 KiB of metadata
text) and a 64-byte payload.

Two threads: 300 containers of 1 MiB read with from_bytes, and written with
to_bytes, by one thread and then split over two; the speed-up is the ratio of
wall-clock times, next to the same for the pure-Python reader a user would
write instead (hashlib, struct, json) and for hashlib alone.

Usage: python bench/bench_python.py               (uses the installed module)
       python bench/bench_python.py --threads     only the two-thread rows
       python bench/bench_python.py --case LABEL  one case, in this process, as JSON lines
"""

import hashlib
import json
import os
import statistics
import struct
import subprocess
import sys
import threading
import time

import kiv_binary_format as kbf

IV = b"\x01\x02\x03\x04"
MIB = 1 << 20


# ------------------------------------------------------------------ machine

def machine():
    model, sha_ni = "unknown", False
    with open("/proc/cpuinfo") as f:
        for line in f:
            if model == "unknown" and line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
            if line.startswith("flags") and " sha_ni" in line:
                sha_ni = True
    return model, sha_ni


# ------------------------------------------------------------------ inputs

def payload(n):
    if n == 5:
        return b"hello"
    return bytes((i * 131 + 7) & 0xFF for i in range(256)) * (n // 256)


def pattern(n, seed):
    return bytes((i * 167 + seed + (i >> 8)) & 0xFF for i in range(n))


def container_parts(key_sized=False):
    algorithm = kbf.Algorithm("ml-kem-768")
    if not key_sized:
        return algorithm, kbf.KivMetadata(kbf.EncParameters(iv=IV, tag=b""), None, None, None)
    enc = kbf.EncParameters(iv=pattern(12, 1), tag=pattern(16, 2))
    kem = kbf.KemParameters(public_key=pattern(1184, 3), ciphertext=pattern(1088, 4))
    return algorithm, kbf.KivMetadata(enc, kem, None, None)


def payload_offset(container):
    return 20 + int.from_bytes(container[8:12], "little")


# ------------------------------------------------------------------ timing

def per_call(fn, calls):
    """CPU seconds of this thread per call: on a machine shared with other
    work, time spent waiting for a core is not time spent in the call."""
    start = time.thread_time()
    for _ in range(calls):
        fn()
    return (time.thread_time() - start) / calls


def compare(ours, limit, calls, rounds):
    """Median seconds per call of each, measured alternately after a warm-up.
    Both sides are plain lambdas, so both pay the same call overhead."""
    per_call(ours, calls)
    per_call(limit, calls)
    a, b = [], []
    for _ in range(rounds):
        a.append(per_call(ours, calls))
        b.append(per_call(limit, calls))
    return statistics.median(a), statistics.median(b)


def duration(s):
    if s < 1e-6:
        return f"{s * 1e9:.0f} ns"
    if s < 1e-3:
        return f"{s * 1e6:.2f} us"
    return f"{s * 1e3:.2f} ms"


def print_row(name, ours, limit, ratio, target):
    print(f"{name:<44} {duration(ours):>12} {duration(limit):>12} {ratio:7.3f}  {target}", flush=True)


def row(name, pair, target=""):
    """One measured row, written for the parent process (see run_case)."""
    ours, limit = pair
    print(json.dumps({"name": name, "ours": ours, "limit": limit, "target": target}), flush=True)


# ------------------------------------------------------------------ cases

def run_size(label, data_len, calls, rounds, targets, key_sized=False):
    """`targets` maps a row ("from_bytes", "to_bytes", "read_back", "build")
    to the ratio it must keep; rows without one are only reported."""
    sha256 = hashlib.sha256
    K = kbf.KivBinaryFormat
    data = payload(data_len)
    algorithm, meta = container_parts(key_sized)
    record = K(algorithm, meta, data)
    c = record.to_bytes()
    read_back = K.from_bytes(c)
    off = payload_offset(c)
    end = off + len(data)
    prefix = memoryview(c)[:-32]

    if data_len == 5:
        # One hashlib call on the same bytes is the yardstick for tiny inputs.
        from_limit = to_limit = build_limit = lambda: sha256(c).digest()
    else:
        def from_limit():
            sha256(c).digest()
            return c[off:end]

        def to_limit():
            sha256(prefix).digest()
            return bytes(prefix)

        def build_limit():
            sha256(prefix).digest()
            bytes(memoryview(data))
            return bytes(prefix)

    tag = f"{label} "
    row(tag + "from_bytes", compare(lambda: K.from_bytes(c), from_limit, calls, rounds),
        targets.get("from_bytes", ""))
    row(tag + "to_bytes", compare(lambda: record.to_bytes(), to_limit, calls, rounds),
        targets.get("to_bytes", ""))
    row(tag + "to_bytes (read back, rehash)", compare(lambda: read_back.to_bytes(), to_limit, calls, rounds),
        targets.get("read_back", ""))
    row(tag + "build + to_bytes",
        compare(lambda: K(algorithm, meta, data).to_bytes(), build_limit, calls, rounds),
        targets.get("build", ""))
    row(tag + "total_size", compare(lambda: record.total_size(), to_limit, calls, rounds))
    # The associated data of an AEAD, against writing the container itself
    # (the ratio here is to to_bytes, not to the limit).
    row(tag + "enc_structure (vs to_bytes)", compare(lambda: record.enc_structure(), record.to_bytes, calls, rounds))
    row(tag + "enc_structure (read back, vs to_bytes)",
        compare(lambda: read_back.enc_structure(), read_back.to_bytes, calls, rounds))


# ------------------------------------------------------------------ threads

def pure_python_read(blob):
    """The reader a user would write with the standard library alone: check
    the framing, parse the metadata, verify the checksum, copy the payload."""
    if blob[:5] != b"KIV\x01\x01":
        raise ValueError("not a container")
    (m,) = struct.unpack_from("<I", blob, 8)
    metadata = json.loads(blob[12:12 + m])
    (d,) = struct.unpack_from("<Q", blob, 12 + m)
    if 52 + m + d != len(blob) or hashlib.sha256(memoryview(blob)[:-32]).digest() != blob[-32:]:
        raise ValueError("damaged container")
    return metadata, blob[20 + m:20 + m + d]


def wall_time(work, items, threads):
    """Seconds to run work(item) over all items, split evenly over `threads` threads."""
    share = [items[i::threads] for i in range(threads)]
    start_line = threading.Barrier(threads + 1)

    def body(mine):
        start_line.wait()
        for item in mine:
            work(item)

    pool = [threading.Thread(target=body, args=(mine,)) for mine in share]
    for t in pool:
        t.start()
    start_line.wait()
    start = time.perf_counter()
    for t in pool:
        t.join()
    return time.perf_counter() - start


def run_threads(count=300, rounds=7):
    """Two threads over one on the same work: large containers are hashed
    and copied without the interpreter lock, so two threads should come
    close to twice the throughput of one, as the hash alone does."""
    algorithm, meta = container_parts()
    blobs = [kbf.KivBinaryFormat(algorithm, meta, pattern(MIB, i)).to_bytes() for i in range(count)]
    records = [kbf.KivBinaryFormat.from_bytes(b) for b in blobs]
    cases = [
        ("from_bytes", kbf.KivBinaryFormat.from_bytes, blobs),
        ("to_bytes (read back)", lambda r: r.to_bytes(), records),
        ("pure-Python reader", pure_python_read, blobs),
        ("hashlib alone", lambda b: hashlib.sha256(b).digest(), blobs),
    ]
    print(f"\n{count} containers of 1 MiB, two threads over one (median of {rounds} rounds; "
          f"{os.cpu_count()} logical CPUs)")
    print(f"{'work':<28} {'1 thread':>10} {'2 threads':>10} {'speed-up':>9}  target")
    two_thread_time = {}
    for name, work, items in cases:
        wall_time(work, items[:20], 2)  # warm-up
        one, two = [], []
        for _ in range(rounds):
            one.append(wall_time(work, items, 1))
            two.append(wall_time(work, items, 2))
        speedup = statistics.median(a / b for a, b in zip(one, two))
        two_thread_time[name] = statistics.median(two)
        target = ">= 1.7" if name in ("from_bytes", "to_bytes (read back)") else ""
        print(f"{name:<28} {duration(statistics.median(one) / count):>10} "
              f"{duration(two_thread_time[name] / count):>10} {speedup:8.2f}x  {target}", flush=True)
    ratio = two_thread_time["pure-Python reader"] / two_thread_time["from_bytes"]
    print(f"{'from_bytes on two threads over the pure-Python reader on two threads':<70} {ratio:5.2f}x  >= 1.0")


# ------------------------------------------------------------------ memory

def status_bytes(name):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1]) * 1024
    return -1


def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def peak_child(op):
    """Runs in a fresh interpreter: the extra peak memory of one call over
    the container size."""
    n = 256 * MIB
    data = payload(n)
    algorithm, meta = container_parts()
    c = kbf.KivBinaryFormat(algorithm, meta, data).to_bytes()
    del data
    size = len(c)
    if op == "from_bytes":
        reset_peak()
        base = status_bytes("VmRSS")
        record = kbf.KivBinaryFormat.from_bytes(c)
        extra = status_bytes("VmHWM") - base
    else:
        record = kbf.KivBinaryFormat.from_bytes(c)
        del c  # only the record remains: the input of to_bytes
        reset_peak()
        base = status_bytes("VmRSS")
        out = record.to_bytes()
        extra = status_bytes("VmHWM") - base
        del out
    del record
    print(f"256 MiB {op:<24} extra peak {extra / MIB:6.1f} MiB = {extra / size:.3f} x container size")


def run_peak(op):
    done = subprocess.run([sys.executable, os.path.abspath(__file__), "--peak", op])
    if done.returncode != 0:
        print(f"256 MiB {op}: peak not measurable here")


# Each case runs in several fresh interpreters, and a row shows the medians
# over them: where an interpreter's heap happens to put the buffers (which
# moves with the command line and the environment) shifts some rows by up to
# 15% from one process to the next, whatever the module does.
PROCESSES = 3

CASES = {
    "117 B": lambda: run_size("117 B", 5, 20000, 21,
                              {"from_bytes": "<= 1.4 (x hashlib call)", "to_bytes": "<= 3 (x hashlib call)",
                               "build": "<= 1.2 (x hashlib call)"}),
    "ML-KEM-768": lambda: run_size("ML-KEM-768", 64, 5000, 21, {"from_bytes": "<= 1.3", "read_back": "<= 1.3"},
                                   key_sized=True),
    "64 KiB": lambda: run_size("64 KiB", 64 << 10, 300, 21, {}),
    "64 MiB": lambda: run_size("64 MiB", 64 * MIB, 1, 15, {"from_bytes": "<= 1.10", "build": "<= 1.25"}),
}


def run_case(label):
    runs = []
    for _ in range(PROCESSES):
        done = subprocess.run([sys.executable, os.path.abspath(__file__), "--case", label], capture_output=True,
                              text=True, check=True)
        runs.append([json.loads(line) for line in done.stdout.splitlines()])
    for rows in zip(*runs):
        print_row(rows[0]["name"], statistics.median(r["ours"] for r in rows),
                  statistics.median(r["limit"] for r in rows), statistics.median(r["ours"] / r["limit"] for r in rows),
                  rows[0]["target"])


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--peak":
        peak_child(sys.argv[2])
        return
    if len(sys.argv) == 3 and sys.argv[1] == "--case":
        CASES[sys.argv[2]]()
        return
    if sys.argv[1:] == ["--threads"]:
        run_threads()
        return
    model, sha_ni = machine()
    print(f"CPU: {model}\nSHA extensions (sha_ni): {'yes' if sha_ni else 'no'}")
    print(f"Python {sys.version.split()[0]}, module {kbf.__version__} from {kbf.__file__}\n")
    print("117 B is the worked example container (5-byte payload); ML-KEM-768 is a key-sized container\n"
          "(2.3 KiB of key material, about 3.1 KiB of metadata text, 64-byte payload); 64 KiB and 64 MiB\n"
          "are payload sizes. to_bytes of a built record writes the checksum computed when it was built;\n"
          "a record read back is hashed afresh. Times are medians of this thread's CPU time per call,\n"
          f"then medians over {PROCESSES} fresh interpreters per case.\n")
    print(f"{'case (Python)':<44} {'ours':>12} {'limit':>12} {'ratio':>7}  target")
    for label in CASES:
        run_case(label)
    run_threads()
    print("\npeak memory (fresh interpreter each; extra = peak RSS during the call - RSS before it)")
    run_peak("from_bytes")  # target: one payload copy, about 1.0 x
    run_peak("to_bytes")    # target: the result only, about 1.0 x


if __name__ == "__main__":
    main()
