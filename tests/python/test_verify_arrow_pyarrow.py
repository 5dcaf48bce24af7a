"""The Arrow form as pyarrow imports it: the dict form's columns and values
in the inventory's types, for every kind of object."""

import os
import threading

import pytest

import container_parts as parts
import kiv_binary_format as kbf
from conftest import VECTORS
from test_verify_arrow import GOLDEN, MANIFEST, ArrowArray, struct_of

pa = pytest.importorskip("pyarrow")

# The inventory's types (kiv_audit's columns.SCHEMA for the columns it shares).
TYPES = {"path": pa.string(), "size": pa.int64(), "valid": pa.bool_(), "error": pa.string(),
         "error_kind": pa.string(), "version": pa.uint8(), "algorithm_id": pa.uint16(), "algorithm": pa.string(),
         "flags": pa.uint8(), "has_compression": pa.bool_(), "has_streaming": pa.bool_(),
         "has_additional_auth": pa.bool_(), "has_experimental": pa.bool_(), "metadata_length": pa.uint32(),
         "data_length": pa.uint64(), "checksum": pa.string(), "iv_length": pa.int64(), "tag_length": pa.int64(),
         "kem_public_key_length": pa.int64(), "kem_ciphertext_length": pa.int64(),
         "sig_public_key_length": pa.int64(), "signature_length": pa.int64(), "compression_algorithm": pa.string(),
         "compression_level": pa.uint8(), "compression_original_size": pa.uint64(),
         "custom_keys": pa.list_(pa.string()), "canonical": pa.bool_(), "modified": pa.timestamp("ns", tz="UTC")}


def dict_form_as_arrow(columns: dict):
    return pa.Table.from_pydict(columns, schema=pa.schema([(name, TYPES[name]) for name in columns]))


def fixtures(tmp_path) -> dict:
    """Lists of paths (and sizes) for each kind of object a store holds."""
    folder, fifo, good = tmp_path / "folder", tmp_path / "fifo", tmp_path / "good.kiv"
    folder.mkdir()
    os.mkfifo(fifo)
    good.write_bytes(parts.container(parts.metadata_text(custom={"é": b"1", "a": b"2"}), b"x" * 100))
    unicode = tmp_path / "naïve ☃.kiv"
    unicode.write_bytes(good.read_bytes())
    return {
        "golden (valid, every fault kind, compression, custom keys)": (GOLDEN, None),
        "io failures and a FIFO": ([tmp_path / "missing", folder, fifo, "/dev/null", good], None),
        "sizes given, short and long": ([good, good, good], [None, 10, 10 ** 6]),
        "a path as bytes and one that is not ASCII": ([bytes(good), unicode], None),
        "no path": ([], None),
    }


@pytest.mark.parametrize("case", ["golden (valid, every fault kind, compression, custom keys)",
                                  "io failures and a FIFO", "sizes given, short and long",
                                  "a path as bytes and one that is not ASCII", "no path"])
def test_files_equal_the_dict_form_in_the_inventorys_types(tmp_path, case):
    paths, sizes = fixtures(tmp_path)[case]
    batch = pa.record_batch(kbf.verify_files(paths, sizes, arrow=True))
    batch.validate(full=True)
    expected = kbf.verify_files(paths, sizes)
    # A path given as bytes is that path's text in a string column.
    expected["path"] = [os.fsdecode(p) for p in expected["path"]]
    assert batch.schema == pa.schema([(name, TYPES[name]) for name in expected])
    assert pa.Table.from_batches([batch]).equals(dict_form_as_arrow(expected))


def test_buffers_equal_the_dict_form_without_path_or_modified():
    blobs = [(VECTORS / v["file"]).read_bytes() for v in MANIFEST] + [b""]
    kinds = [bytes, bytearray, memoryview]
    buffers = [kinds[i % 3](blob) for i, blob in enumerate(blobs)]
    batch = pa.record_batch(kbf.verify_buffers(buffers, arrow=True))
    batch.validate(full=True)
    expected = kbf.verify_buffers(buffers)
    assert batch.schema.names == list(expected) and "modified" not in expected
    assert pa.Table.from_batches([batch]).equals(dict_form_as_arrow(expected))
    assert pa.record_batch(kbf.verify_buffers([], arrow=True)).num_rows == 0


def test_imported_twice_each_import_is_its_own_and_outlives_the_object():
    made = kbf.verify_files(GOLDEN, arrow=True)
    first, second = pa.record_batch(made), pa.record_batch(made)
    assert first.equals(second)
    del made, first
    assert second.column("path").to_pylist() == GOLDEN
    # Imported without a copy: the path column's bytes are where the module put them.
    schema_capsule, array_capsule = kbf.verify_files(GOLDEN, arrow=True).__arrow_c_array__()
    exported = struct_of(array_capsule, b"arrow_array", ArrowArray).children[0].contents.buffers[2]
    imported = pa.RecordBatch._import_from_c_capsule(schema_capsule, array_capsule)
    assert imported.column(0).buffers()[2].address == exported


def test_threads_verify_at_once_into_their_own_columns(tmp_path):
    paths = GOLDEN * 50
    expected = pa.record_batch(kbf.verify_files(paths, arrow=True))
    results = [None] * 4

    def run(i):
        results[i] = pa.record_batch(kbf.verify_files(paths, arrow=True))

    threads = [threading.Thread(target=run, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(r.equals(expected) for r in results)
