"""A whole store on S3 through the command on an existing cluster: verdicts,
one row per object, the summary and the bill of materials."""

import json

import pyarrow.parquet as pq
import pytest
from conftest import BUCKET, run_audit, verdict

from kiv_audit import audit
from kiv_audit.columns import SCHEMA


@pytest.fixture(scope="module")
def reference(small_store, scheduler, s3_options_args, tmp_path_factory):
    """One run over the store, named by overlapping sources."""
    out = tmp_path_factory.mktemp("reference")
    result = run_audit("--scheduler", scheduler, *s3_options_args, "--batch-size", "100",
                       "--out", out / "inventory.parquet", "--cbom", out / "cbom.json", "--json",
                       small_store.url, f"{small_store.url}/golden", f"{small_store.url}/valid/1/*.kiv")
    return result, pq.read_table(out / "inventory.parquet"), json.loads((out / "cbom.json").read_text())


def test_verdicts_and_texts_equal_kiv_verify_once_per_object(reference, small_store):
    result, table, _ = reference
    assert result.returncode == 1, result.stderr
    assert table.schema == SCHEMA
    paths = table.column("path").to_pylist()
    assert len(paths) == len(set(paths)) == len(small_store.expected)
    assert {row["path"]: verdict(row) for row in table.to_pylist()} == small_store.expected


def test_summary_counts_what_the_table_holds(reference, small_store):
    result, table, _ = reference
    summary = json.loads(result.stdout)
    rows = table.to_pylist()
    invalid = sorted(path for path, text in small_store.expected.items() if text != "OK")
    assert summary["objects"] == len(rows)
    assert summary["bytes"] == sum(row["size"] for row in rows)
    assert summary["valid"] == len(rows) - len(invalid)
    assert summary["invalid"] == len(invalid)
    assert summary["unreadable"] == 0
    assert summary["classical_only"] == sum(row["algorithm_id"] in (0x50, 0x51) for row in rows)
    assert sum(summary["algorithms"].values()) == sum(row["algorithm"] is not None for row in rows)
    assert summary["first_failures"] == [{"path": p, "error": small_store.expected[p]} for p in invalid[:10]]


def test_cbom_validates_and_counts_each_algorithm(reference):
    from cyclonedx.schema import SchemaVersion
    from cyclonedx.validation.json import JsonStrictValidator

    _, table, document = reference
    error = JsonStrictValidator(SchemaVersion.V1_6).validate_str(json.dumps(document))
    assert error is None, error
    seen = {}
    for row in table.to_pylist():
        if row["algorithm_id"] is not None:
            count = seen.setdefault(row["algorithm"], [0, 0])
            count[0] += 1
            count[1] += row["size"]
    components = {c["name"]: c for c in document["components"]}
    assert set(components) == set(seen)
    for name, (containers, size) in seen.items():
        properties = {p["name"]: p["value"] for p in components[name]["properties"]}
        assert (properties["kiv:containers"], properties["kiv:bytes"]) == (str(containers), str(size))
        assert components[name]["cryptoProperties"]["assetType"] == "algorithm"
    levels = {name: c["cryptoProperties"]["algorithmProperties"].get("nistQuantumSecurityLevel")
              for name, c in components.items()}
    assert levels["ML-KEM-768"] == 3 and levels["Classical"] == 0 and levels["SLH-DSA-SHA2-256f"] == 5
    assert levels.get("Quad-Layer", None) is None


def test_a_second_audit_in_one_process_sees_what_changed(client, s3, storage_options, small_store):
    prefix = f"{BUCKET}/again"
    blob = (small_store.mirror / "golden" / "worked.kiv").read_bytes()
    s3.pipe({f"{prefix}/a.kiv": blob, f"{prefix}/b.kiv": blob})
    first = audit(f"s3://{prefix}", client=client, storage_options=storage_options)
    s3.rm(f"{prefix}/a.kiv")
    s3.pipe(f"{prefix}/c.kiv", blob)
    second = audit(f"s3://{prefix}", client=client, storage_options=storage_options)
    assert first.column("path").to_pylist() == [f"s3://{prefix}/a.kiv", f"s3://{prefix}/b.kiv"]
    assert second.column("path").to_pylist() == [f"s3://{prefix}/b.kiv", f"s3://{prefix}/c.kiv"]
    assert second.column("valid").to_pylist() == [True, True]


def test_storage_options_reach_the_workers_once_and_no_task(client, small_store, storage_options, monkeypatch):
    from kiv_audit import engine

    sent = []
    real = engine.encode
    monkeypatch.setattr(engine, "encode", lambda batch: sent.append(real(batch)) or sent[-1])
    secret = "a-secret-no-task-may-carry"
    options = dict(storage_options, key="kiv-audit", secret=secret)  # moto takes any credentials
    inventory = engine.run([f"{small_store.url}/golden"], client=client, batch_size=5, storage_options=options)
    assert {row["path"]: verdict(row) for row in inventory.table.to_pylist()} == {
        url: text for url, text in small_store.expected.items() if "/golden/" in url}
    assert len(sent) > 1 and not any(secret.encode() in task for task in sent)
    assert client.run(lambda: sorted(__import__("kiv_audit.credentials").credentials._GIVEN)) == {
        worker: [] for worker in client.nthreads()}  # and taken back after the run


@pytest.fixture(scope="module")
def inventoried(s3, small_store):
    """Objects under a prefix of their own, one with a name that CSV reports encode."""
    picked = sorted(small_store.expected)[::150]
    objects = {f"inventoried/{'odd name+1.kiv' if i == 0 else f'{i:03d}.kiv'}":
               (small_store.mirror / url.split("/store/")[1]).read_bytes() for i, url in enumerate(picked)}
    s3.pipe({f"{BUCKET}/{key}": blob for key, blob in objects.items()})
    expected = {f"s3://{BUCKET}/{key}": small_store.expected[url] for key, url in zip(objects, picked)}
    return objects, expected


def _report(s3, name, file_format, data: bytes):
    key = f"reports/{name}/data/part-0.{file_format.lower()}"
    s3.pipe(f"{BUCKET}/{key}", data)
    manifest = {"sourceBucket": BUCKET, "destinationBucket": f"arn:aws:s3:::{BUCKET}", "version": "2016-11-30",
                "fileFormat": file_format, "fileSchema": "Bucket, Key, Size, LastModifiedDate, ETag",
                "files": [{"key": key, "size": len(data), "MD5checksum": "0" * 32}]}
    s3.pipe(f"{BUCKET}/reports/{name}/manifest.json", json.dumps(manifest).encode())
    return f"s3://{BUCKET}/reports/{name}/manifest.json"


@pytest.mark.parametrize("file_format", ["CSV", "Parquet", "ORC"])
def test_an_inventory_report_is_audited_without_listing(file_format, s3, inventoried, scheduler, s3_options_args,
                                                         tmp_path):
    import gzip
    import io
    import urllib.parse

    import pyarrow as pa

    objects, expected = inventoried
    entries = [(BUCKET, key, len(blob)) for key, blob in objects.items()] + [(BUCKET, "inventoried/deleted", None)]
    if file_format == "CSV":
        lines = "".join(f'"{b}","{urllib.parse.quote_plus(k)}","{"" if s is None else s}","2026-12-01T00:00:00.000Z",'
                        f'"etag"\n' for b, k, s in entries)
        data = gzip.compress(lines.encode())
    else:
        buffer = io.BytesIO()
        table = pa.table({"bucket": [e[0] for e in entries], "key": [e[1] for e in entries],
                          "size": pa.array([e[2] for e in entries], pa.int64())})
        if file_format == "ORC":
            pytest.importorskip("pyarrow.orc").write_table(table, buffer)
        else:
            pq.write_table(table, buffer)
        data = buffer.getvalue()
    manifest = _report(s3, file_format, file_format, data)
    out = tmp_path / "inventory"
    result = run_audit("--scheduler", scheduler, *s3_options_args, "--out", out, "--inventory", manifest)
    assert result.returncode in (0, 1), result.stderr
    rows = pq.read_table(out).to_pylist()
    assert {row["path"]: verdict(row) for row in rows} == expected
    assert {row["path"]: row["size"] for row in rows} == {f"s3://{BUCKET}/{k}": len(b) for k, b in objects.items()}


def test_a_prefix_listed_page_by_page_gives_what_one_find_gives(s3, small_store, storage_options):
    from kiv_audit.sources import iter_sources

    s3.invalidate_cache()
    found = {f"s3://{path}": info["size"] for path, info in s3.find(small_store.url, detail=True).items()}
    for source in (small_store.url, f"{small_store.url}/", f"{small_store.url}/valid/1/*.kiv"):
        listed = [(item.shown_as, item.size) for item in iter_sources([source], storage_options)]
        wanted = {url: size for url, size in found.items()
                  if "*" not in source or url.startswith(f"{small_store.url}/valid/1/")}
        assert len(listed) == len(set(listed)) and dict(listed) == wanted
        assert all(item.etag and item.modified for item in iter_sources([source], storage_options))


def test_a_glob_lists_its_literal_prefix_to_its_depth(s3, small_store, storage_options, monkeypatch):
    import s3fs

    from kiv_audit.sources import iter_sources

    blob = (small_store.mirror / "golden" / "worked.kiv").read_bytes()
    keys = ["2026-01/a.kiv", "2026-01/b.txt", "2026-01/deep/c.kiv", "2026-02/d.kiv", "2025-12/e.kiv",
            "2026-f.kiv", "other/2026-01/g.kiv"]
    s3.pipe({f"{BUCKET}/globbed/{key}": blob for key in keys})
    asked = []
    real = s3fs.S3FileSystem._iterdir
    monkeypatch.setattr(s3fs.S3FileSystem, "_iterdir", lambda fs, bucket, delimiter="/", prefix="", **kw: (
        asked.append((prefix, delimiter)) or real(fs, bucket, delimiter=delimiter, prefix=prefix, **kw)))
    for pattern in ("globbed/2026-*/*.kiv", "globbed/2026-0[12]/*", "globbed/*/2026-01/*.kiv", "globbed/2026-01/**"):
        s3.invalidate_cache()
        wanted = sorted(f"s3://{path}" for path in s3.glob(f"{BUCKET}/{pattern}") if s3.isfile(path))
        asked.clear()
        assert sorted(item.shown_as for item in iter_sources([f"s3://{BUCKET}/{pattern}"], storage_options)) == wanted
        literal = f"globbed/{pattern.removeprefix('globbed/').split('*')[0].split('[')[0]}"
        assert asked and all(prefix.startswith(literal) for prefix, _ in asked), (pattern, asked)
        if "**" not in pattern:  # and no deeper than the glob: never a listing without a delimiter
            assert all(delimiter == "/" and "deep" not in prefix for prefix, delimiter in asked), (pattern, asked)
