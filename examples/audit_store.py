"""Auditing a store: verify every container of a folder on a Dask cluster,
and report what protects them.

    python examples/audit_store.py

Needs the module's audit extra: pip install 'kiv_binary_format[audit]'.

The store, made here in a temporary folder, holds 300 containers of four
algorithms, one of them classical, and a few damaged ones: a changed payload
byte, a file cut short, one that is not a container at all. kiv_audit.audit
runs on a local cluster of two worker processes on 127.0.0.1 (the address of
an existing cluster's scheduler would do as well: Client("tcp://HOST:8786"))
and returns one row per file as a pyarrow.Table. From it the recipe prints the
summary, the classical-only containers and the failures, and writes a
CycloneDX bill of materials of the algorithms found.
"""

import json
import os
import tempfile

import pyarrow.compute as pc
from distributed import Client, LocalCluster

import kiv_audit
import kiv_binary_format as kbf
from kiv_audit.cbom import cbom

ALGORITHMS = ["ML-KEM-768", "ML-KEM-1024", "ML-DSA-65", "Classical"]


def make_store(folder: str, count: int = 300) -> None:
    """`count` containers in folders of 100; then two of them are damaged, and
    a file that is not a container joins them."""
    for i in range(count):
        metadata = kbf.KivMetadata(kbf.EncParameters(iv=os.urandom(12), tag=os.urandom(16)), None, None, None)
        container = kbf.KivBinaryFormat(kbf.Algorithm(ALGORITHMS[i % len(ALGORITHMS)]), metadata,
                                        os.urandom(64 + i))  # stands in for ciphertext
        path = os.path.join(folder, f"{i // 100:02d}", f"{i:04d}.kiv")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(container.to_bytes())

    with open(os.path.join(folder, "00", "0007.kiv"), "r+b") as f:  # a payload byte changed
        f.seek(-40, os.SEEK_END)
        byte = f.read(1)
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte[0] ^ 1]))
    with open(os.path.join(folder, "01", "0150.kiv"), "r+b") as f:  # cut short
        f.truncate(100)
    with open(os.path.join(folder, "02", "notes.txt"), "w") as f:  # not a container
        f.write("These notes sit among the containers, but are not one of them.\n")


def main() -> None:
    with tempfile.TemporaryDirectory() as store:
        make_store(store)

        with LocalCluster(n_workers=2, threads_per_worker=1, host="127.0.0.1",
                          dashboard_address="127.0.0.1:0") as cluster, Client(cluster) as client:
            table = kiv_audit.audit(store, client=client)

        valid = pc.sum(pc.cast(table["valid"], "int64")).as_py()
        print(f"{table.num_rows} objects, {pc.sum(table['size']).as_py():,} bytes: "
              f"{valid} valid, {table.num_rows - valid} invalid")
        counts = table.group_by("algorithm").aggregate([("path", "count")]).to_pylist()
        for row in sorted(counts, key=lambda r: (-r["path_count"], r["algorithm"] or "")):
            print(f"  {row['algorithm'] or '(not read)':12} {row['path_count']}")

        # Classical and Password Classical: what still has to move to a post-quantum scheme.
        classical = table.filter(pc.equal(table["quantum_safe"], False))
        print(f"classical-only: {classical.num_rows}")

        failures = table.filter(pc.invert(table["valid"])).select(["path", "error"]).to_pylist()
        print("failures:")
        for failure in failures:
            print(f"  {os.path.relpath(failure['path'], store)}: {failure['error']}")

        bom_path = os.path.join(store, "cbom.json")
        with open(bom_path, "w") as f:
            json.dump(cbom(table, kbf.__version__), f, indent=1)
        with open(bom_path) as f:
            components = json.load(f)["components"]
        print(f"CycloneDX bill of materials: {len(components)} algorithms,",
              ", ".join(c["name"] for c in components))

        # What this recipe made, found: every failure with the text kiv verify gives.
        assert table.num_rows == 301 and valid == 298 and classical.num_rows == 75
        assert [(os.path.relpath(f["path"], store), f["error"]) for f in failures] == [
            ("00/0007.kiv", "Checksum validation failed"),
            ("01/0150.kiv", "Binary format error: Metadata length exceeds buffer"),
            ("02/notes.txt", "Invalid magic bytes"),
        ]


if __name__ == "__main__":
    main()
