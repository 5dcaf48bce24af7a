"""The module object, its class objects and what the shared object exports."""

import ctypes
import importlib.metadata
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import kiv_binary_format as kbf

CLASSES = ["Algorithm", "EncParameters", "KemParameters", "SigParameters", "CompressionParameters",
           "KivMetadata", "FormatFlags", "KivBinaryFormat"]


def test_module_attributes_in_registration_order():
    assert kbf.__all__ == CLASSES + ["__version__", "KIV_BINARY_VERSION"]
    assert type(kbf.__all__) is list
    # The version is written once, in CMakeLists.txt; the installed distribution carries it too.
    assert kbf.__version__ == importlib.metadata.version("kiv_binary_format") and type(kbf.__version__) is str
    assert kbf.KIV_BINARY_VERSION == 1 and type(kbf.KIV_BINARY_VERSION) is int
    assert kbf.__doc__ == "Python module initialization"
    public = [name for name in vars(kbf) if not (name.startswith("__") and name.endswith("__"))]
    # open() and the streaming classes are attributes, not in __all__ (open would
    # shadow the built-in of the same name).
    assert public == ["open", "verify_files", "verify_buffers"] + CLASSES + ["KIV_BINARY_VERSION", "ContainerReader",
                                                                         "ContainerWriter", "ArrowBatch"]


def test_second_entry_point_call_returns_the_same_module():
    init = ctypes.PyDLL(kbf.__file__).PyInit_kiv_binary_format
    init.restype = ctypes.py_object
    assert init() is kbf
    assert len(kbf.__all__) == 10


def test_reimport_after_removal_from_sys_modules_gives_the_same_module():
    import importlib
    saved = sys.modules.pop("kiv_binary_format")
    try:
        again = importlib.import_module("kiv_binary_format")
    finally:
        sys.modules["kiv_binary_format"] = saved
    assert again is kbf
    assert len(kbf.__all__) == 10


SUB_INTERPRETER_CODE = """
import os
try:
    import kiv_binary_format
    message = "imported"
except ImportError as error:
    message = "ImportError: " + str(error)
os.write(WRITE_FD, message.encode())
"""

MAIN_CODE = """
import os, sys
import kiv_binary_format
try:
    import _xxsubinterpreters as interpreters
except ImportError:
    try:
        import _interpreters as interpreters
    except ImportError:
        print("SKIP")
        sys.exit(0)
r, w = os.pipe()
sub = interpreters.create()
interpreters.run_string(sub, sys.argv[1].replace("WRITE_FD", str(w)))
os.close(w)
print(os.read(r, 4096).decode())
print(kiv_binary_format.Algorithm("classical").id)
"""


def test_import_in_a_sub_interpreter_is_refused():
    result = subprocess.run([sys.executable, "-c", MAIN_CODE, SUB_INTERPRETER_CODE], capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    if lines == ["SKIP"]:
        pytest.skip("no sub-interpreter support in this interpreter")
    assert lines[0].startswith("ImportError: ")
    assert "sub-interpreters" in lines[0] or "subinterpreters" in lines[0]
    assert lines[1] == "80"  # the main interpreter's module keeps working


CLASS_TEXTS = [
    ("Algorithm", "Python wrapper for Algorithm enum", "(name)"),
    ("EncParameters", "Python wrapper for EncParameters", "(iv, tag)"),
    ("KemParameters", "Python wrapper for KemParameters", "(public_key, ciphertext)"),
    ("SigParameters", "Python wrapper for SigParameters", "(public_key, signature)"),
    ("CompressionParameters", "Python wrapper for CompressionParameters", "(algorithm, level, original_size)"),
    ("KivMetadata", "Python wrapper for KivMetadata", "(enc_params, kem_params, sig_params, compression_params)"),
    ("FormatFlags", "Python wrapper for FormatFlags", "()"),
    ("KivBinaryFormat", "Python wrapper for KivBinaryFormat", "(algorithm, metadata, data)"),
]


@pytest.mark.parametrize("name, doc, signature", CLASS_TEXTS)
def test_class_objects(name, doc, signature):
    cls = getattr(kbf, name)
    assert cls.__name__ == cls.__qualname__ == name
    assert cls.__module__ == "builtins"
    assert cls.__doc__ == doc
    assert cls.__text_signature__ == signature
    assert "__init__" not in vars(cls)
    with pytest.raises(TypeError, match="is not an acceptable base type"):
        type("Derived", (cls,), {})


@pytest.mark.parametrize("name", CLASSES)
def test_classes_cannot_be_patched(name):
    cls = getattr(kbf, name)
    before = dict(vars(cls))
    for attribute in ["extra", "__repr__", *[n for n in before if not n.startswith("__")]]:
        with pytest.raises(TypeError) as info:
            setattr(cls, attribute, lambda *args: None)
        assert "immutable type" in str(info.value)
        with pytest.raises(TypeError):
            delattr(cls, attribute)
    assert dict(vars(cls)) == before


def _callables_with_signatures():
    """Every constructor and method with a text signature, with a way to call it."""
    for name in CLASSES:
        cls = getattr(kbf, name)
        yield cls, cls.__text_signature__, False
        for member_name, member in vars(cls).items():
            method = getattr(cls, member_name)
            if callable(method) and not member_name.startswith("__") and method.__text_signature__:
                bound_already = isinstance(member, staticmethod) or method.__text_signature__.startswith("($type")
                yield method, method.__text_signature__, not bound_already


def test_text_signatures_name_the_parameters_binding_accepts(fmt):
    """Each parameter a signature shows is accepted by its keyword: the call
    gets past binding and fails (if at all) converting the first argument."""
    instances = {type(obj): obj for obj in _sample_instances(fmt)}
    checked = 0
    for function, signature, needs_self in _callables_with_signatures():
        params = [p.split("=")[0].strip() for p in signature.strip("()").split(",")
                  if p.strip() not in ("", "$self", "$type")]
        if not params:
            continue
        target = function.__get__(instances[function.__objclass__]) if needs_self else function
        sentinel = object()
        try:
            target(**{param: sentinel for param in params})
        except TypeError as error:
            assert str(error).startswith(f"argument '{params[0]}': "), (signature, str(error))
        checked += 1
    # Seven constructors with parameters, add_custom, with_flags, from_bytes,
    # from_id, from_byte, from_json, enc_structure and sig_structure.
    assert checked == 15


def _sample_instances(kbf_fmt):
    enc = kbf.EncParameters(b"\x01", b"")
    return [kbf.Algorithm("classical"), enc, kbf.KemParameters(b"", b""), kbf.SigParameters(b"", b""),
            kbf.CompressionParameters("zstd", 3, 10), kbf.KivMetadata(enc, None, None, None), kbf.FormatFlags(),
            kbf_fmt]


def test_instances_have_no_dict_and_no_weak_references(fmt):
    import weakref
    for obj in _sample_instances(fmt):
        assert not hasattr(obj, "__dict__")
        with pytest.raises(AttributeError):
            obj.extra = 1
        with pytest.raises(TypeError):
            weakref.ref(obj)


def test_equality_is_by_value_and_only_the_immutable_classes_hash(fmt):
    hashable = (kbf.Algorithm, kbf.FormatFlags, kbf.KivBinaryFormat)
    for obj in _sample_instances(fmt):
        assert obj == obj and not obj != obj
        if isinstance(obj, hashable):
            assert hash(obj) == hash(obj)
        else:
            with pytest.raises(TypeError, match="unhashable type"):
                hash(obj)
    assert kbf.Algorithm("classical") == kbf.Algorithm("Classical")
    assert kbf.FormatFlags() == kbf.FormatFlags()


# The C interface as the public header declares it: its functions, and the
# rows of its list of algorithm constants.
HEADER = (Path(__file__).resolve().parents[2] / "include" / "kiv_binary_format.h").read_text()
C_FUNCTIONS = set(re.findall(r"KIV_API [^;(]*?[ *](kiv_[a-z_]+)\(", HEADER))
C_CONSTANTS = {"KIV_ALGORITHM_" + name for name in re.findall(r"X\(([A-Z0-9_]+), 0x", HEADER)}


@pytest.mark.skipif(shutil.which("nm") is None, reason="nm is not installed")
def test_shared_object_exports_only_the_entry_point_and_the_c_face():
    out = subprocess.run(["nm", "-D", "--defined-only", kbf.__file__], capture_output=True, text=True,
                         check=True).stdout
    symbols = {line.split()[-1] for line in out.splitlines() if line.strip()}
    assert len(C_CONSTANTS) == 24 and "kiv_format_new" in C_FUNCTIONS
    assert symbols == {"PyInit_kiv_binary_format"} | C_FUNCTIONS | C_CONSTANTS


def test_c_face_in_the_module_reads_a_container_written_from_python(fmt):
    lib = ctypes.CDLL(kbf.__file__)
    blob = fmt.to_bytes()
    lib.kiv_format_from_bytes.restype = ctypes.c_void_p
    lib.kiv_format_from_bytes.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    lib.kiv_format_get_algorithm_id.argtypes = [ctypes.c_void_p]
    lib.kiv_format_get_algorithm_id.restype = ctypes.c_uint16
    lib.kiv_format_free.argtypes = [ctypes.c_void_p]
    handle = lib.kiv_format_from_bytes(blob, len(blob))
    assert handle
    try:
        assert lib.kiv_format_get_algorithm_id(handle) == 0x0701
    finally:
        lib.kiv_format_free(handle)
    assert ctypes.c_uint16.in_dll(lib, "KIV_ALGORITHM_ML_KEM_768").value == 0x0701
