"""verify_files(..., arrow=True) and verify_buffers(..., arrow=True) as a
consumer of the Arrow PyCapsule interface sees them, read through ctypes
(no pyarrow needed): every export freed exactly once, whoever frees it.
test_verify_arrow_pyarrow.py compares the columns with the dict form."""

import ctypes
import json
import os

import pytest

import container_parts as parts
import kiv_binary_format as kbf
from conftest import VECTORS
from test_leaks import resident_bytes

MANIFEST = json.loads((VECTORS / "manifest.json").read_text(encoding="utf-8"))["vectors"]
GOLDEN = [str(VECTORS / v["file"]) for v in MANIFEST]

# The C structs of the Arrow C Data Interface, as a consumer reads them.
class ArrowSchema(ctypes.Structure):
    pass


ArrowSchema._fields_ = [("format", ctypes.c_char_p), ("name", ctypes.c_char_p), ("metadata", ctypes.c_char_p),
                        ("flags", ctypes.c_int64), ("n_children", ctypes.c_int64),
                        ("children", ctypes.POINTER(ctypes.POINTER(ArrowSchema))),
                        ("dictionary", ctypes.POINTER(ArrowSchema)),
                        ("release", ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowSchema))),
                        ("private_data", ctypes.c_void_p)]


class ArrowArray(ctypes.Structure):
    pass


ArrowArray._fields_ = [("length", ctypes.c_int64), ("null_count", ctypes.c_int64), ("offset", ctypes.c_int64),
                       ("n_buffers", ctypes.c_int64), ("n_children", ctypes.c_int64),
                       ("buffers", ctypes.POINTER(ctypes.c_void_p)),
                       ("children", ctypes.POINTER(ctypes.POINTER(ArrowArray))),
                       ("dictionary", ctypes.POINTER(ArrowArray)),
                       ("release", ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowArray))),
                       ("private_data", ctypes.c_void_p)]

_get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_get_pointer.restype = ctypes.c_void_p
_get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


def struct_of(capsule, name, kind):
    return kind.from_address(_get_pointer(capsule, name))


def released(s) -> bool:
    return ctypes.cast(s.release, ctypes.c_void_p).value is None


def test_the_capsules_hold_a_struct_array_of_the_dict_forms_columns(tmp_path):
    paths = GOLDEN + [str(tmp_path / "missing")]
    schema_capsule, array_capsule = kbf.verify_files(paths, arrow=True).__arrow_c_array__()
    schema = struct_of(schema_capsule, b"arrow_schema", ArrowSchema)
    array = struct_of(array_capsule, b"arrow_array", ArrowArray)
    assert schema.format == b"+s" and array.length == len(paths) and array.null_count == 0
    names = [schema.children[i].contents.name.decode() for i in range(schema.n_children)]
    assert names == list(kbf.verify_files(paths))
    assert [array.children[i].contents.length for i in range(array.n_children)] == [len(paths)] * len(names)
    # The "size" column: one null, the missing file's.
    assert array.children[1].contents.null_count == 1


def test_a_capsule_released_by_its_consumer_is_not_released_again():
    batch = kbf.verify_files(GOLDEN[:3], arrow=True)
    for _ in range(3):
        schema_capsule, array_capsule = batch.__arrow_c_array__()
        schema = struct_of(schema_capsule, b"arrow_schema", ArrowSchema)
        array = struct_of(array_capsule, b"arrow_array", ArrowArray)
        # What an importer does: moves the struct out, leaving it released, and frees the copy later.
        moved = ArrowArray.from_buffer_copy(array)
        array.release = type(array.release)()
        del array_capsule, batch  # the columns must outlive both while the copy is live
        batch = None
        child = moved.children[0].contents
        assert ctypes.string_at(child.buffers[2], 4)  # the first path's bytes are still readable
        moved.release(ctypes.byref(moved))
        assert released(moved)
        schema.release(ctypes.byref(schema))
        assert released(schema)
        del schema_capsule  # its destructor sees the struct released and only frees it
        batch = kbf.verify_files(GOLDEN[:3], arrow=True)


def test_a_child_moved_out_lives_on_after_its_parent_is_released():
    _, array_capsule = kbf.verify_files(GOLDEN[:4], arrow=True).__arrow_c_array__()
    array = struct_of(array_capsule, b"arrow_array", ArrowArray)
    child_struct = array.children[0].contents
    child = ArrowArray.from_buffer_copy(child_struct)
    child_struct.release = type(child_struct.release)()
    array.release(ctypes.byref(array))
    del array_capsule
    offsets = ctypes.cast(child.buffers[1], ctypes.POINTER(ctypes.c_int32))
    first = ctypes.string_at(child.buffers[2] + offsets[0], offsets[1] - offsets[0])
    assert first.decode() == GOLDEN[0]
    child.release(ctypes.byref(child))


@pytest.mark.leak
@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_exports_dropped_unimported_or_released_leave_nothing_behind():
    paths = GOLDEN * 4

    def one_round():
        batch = kbf.verify_files(paths, arrow=True)
        batch.__arrow_c_array__()  # both capsules dropped unimported
        batch.__arrow_c_schema__()
        _, array_capsule = batch.__arrow_c_array__()
        array = struct_of(array_capsule, b"arrow_array", ArrowArray)
        array.release(ctypes.byref(array))
        kbf.verify_buffers([b"", parts.container()], arrow=True).__arrow_c_array__()

    for _ in range(300):
        one_round()
    before = resident_bytes()
    rounds = 3000
    for _ in range(rounds):
        one_round()
    growth = resident_bytes() - before
    # Each round exports about 20 KiB of columns: one kept per round would be 60 MiB.
    assert growth < 8 * 1024 * 1024, f"resident set grew by {growth} bytes over {rounds} rounds"


def test_the_object_and_its_arguments():
    batch = kbf.verify_files([], arrow=True)
    assert type(batch).__name__ == "ArrowBatch" and type(batch).__module__ == "kiv_binary_format"
    assert batch.num_rows == 0
    with pytest.raises(TypeError):
        type(batch)()
    # Any truth value selects the form, as for a flag.
    assert isinstance(kbf.verify_buffers([b""], arrow=1), type(batch))
    assert isinstance(kbf.verify_files([], arrow=0), dict)
    with pytest.raises(TypeError, match="positional"):
        kbf.verify_files([], None, 10, True)
    with pytest.raises(OverflowError) as refused:
        kbf.verify_files([GOLDEN[0]], [2 ** 63], arrow=True)
    assert str(refused.value) == "argument 'sizes': a size does not fit in 64 signed bits"
    # The dict form keeps taking any 64-bit size, as before.
    assert kbf.verify_files([GOLDEN[0]], [2 ** 63])["size"] == [2 ** 63]
    with pytest.raises(UnicodeDecodeError):
        kbf.verify_files([b"\xff.kiv"], arrow=True)
    with pytest.raises(UnicodeEncodeError):
        kbf.verify_files(["\udcff.kiv"], arrow=True)
