"""The type stubs describe the runtime exactly: the same classes, members,
parameter names, static methods, and read-only versus settable attributes."""

import ast
from pathlib import Path

import pytest

import kiv_binary_format as kbf

# The one stub file of the tree, and where the installed module's stub-only
# package keeps its copy.
SOURCE = Path(__file__).resolve().parents[2] / "src" / "python" / "kiv_binary_format-stubs" / "__init__.pyi"
INSTALLED = Path(kbf.__file__).with_name("kiv_binary_format-stubs") / "__init__.pyi"


def stub_tree():
    return ast.parse(SOURCE.read_text())


def test_the_installed_stubs_are_the_tree_stubs():
    assert INSTALLED.read_bytes() == SOURCE.read_bytes()


def decorators(node):
    return {ast.unparse(d) for d in node.decorator_list}


def parameters(node):
    return [a.arg for a in node.args.args + node.args.kwonlyargs]


def runtime_parameters(text_signature):
    inner = text_signature.strip("()")
    # A parameter's name, without the default its signature shows.
    return [p.split("=")[0].strip() for p in inner.split(",") if p.strip()] if inner else []


def sample(cls):
    enc = kbf.EncParameters(b"\x01", b"")
    meta = kbf.KivMetadata(enc, None, None, None)
    return {
        kbf.Algorithm: lambda: kbf.Algorithm("classical"),
        kbf.EncParameters: lambda: enc,
        kbf.KemParameters: lambda: kbf.KemParameters(b"", b""),
        kbf.SigParameters: lambda: kbf.SigParameters(b"", b""),
        kbf.CompressionParameters: lambda: kbf.CompressionParameters("z", 1, 2),
        kbf.KivMetadata: lambda: meta,
        kbf.FormatFlags: kbf.FormatFlags,
        kbf.KivBinaryFormat: lambda: kbf.KivBinaryFormat(kbf.Algorithm("classical"), meta, b""),
    }[cls]()


def test_module_level_names():
    tree = stub_tree()
    annotated = {n.target.id: ast.unparse(n.annotation) for n in tree.body if isinstance(n, ast.AnnAssign)}
    assert annotated["__version__"] == "str" and annotated["KIV_BINARY_VERSION"] == "int"
    classes = [n.name for n in tree.body if isinstance(n, ast.ClassDef)]
    # The streaming classes are module attributes beside the ten of __all__.
    assert classes == kbf.__all__[:8] + ["ContainerReader", "ContainerWriter", "ArrowBatch"]
    assert {n.name for n in tree.body if isinstance(n, ast.FunctionDef)} == {"open", "verify_files", "verify_buffers"}
    exported = next(n.value for n in tree.body if isinstance(n, ast.Assign) and ast.unparse(n.targets[0]) == "__all__")
    assert ast.literal_eval(exported) == kbf.__all__


@pytest.mark.parametrize("name", kbf.__all__[:8])
def test_class_members_match(name):
    cls = getattr(kbf, name)
    node = next(n for n in stub_tree().body if isinstance(n, ast.ClassDef) and n.name == name)
    obj = sample(cls)
    stub_members, settable = {}, set()
    for item in node.body:
        if not isinstance(item, ast.FunctionDef):
            continue
        if any(d.endswith(".setter") for d in decorators(item)):
            settable.add(item.name)
        elif item.name.startswith("__") and item.name != "__new__":
            continue  # special methods: stubtest compares them with the runtime
        else:
            stub_members[item.name] = item

    new = stub_members.pop("__new__")
    assert parameters(new)[1:] == runtime_parameters(cls.__text_signature__)

    runtime = {n for n, v in vars(cls).items() if not n.startswith("__")}
    assert set(stub_members) == runtime
    for member_name, item in stub_members.items():
        descriptor = vars(cls)[member_name]
        if "property" in decorators(item):
            assert not callable(descriptor)
            try:
                setattr(obj, member_name, getattr(obj, member_name))
                writable = True
            except AttributeError:
                writable = False
            assert writable == (member_name in settable), member_name
        else:
            is_static = "staticmethod" in decorators(item)
            assert isinstance(descriptor, staticmethod) == is_static, member_name
            is_class = "classmethod" in decorators(item)
            assert (type(descriptor).__name__ == "classmethod_descriptor") == is_class, member_name
            expected = runtime_parameters(getattr(cls, member_name).__text_signature__)
            stub_params = parameters(item)
            assert stub_params == [p.replace("$type", "cls").replace("$", "") for p in expected], member_name
