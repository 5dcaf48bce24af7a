"""The errors the stub docstrings document (the text of the Python reference)
are the module's own: each one is raised here and compared whole, and every
error text quoted in the stubs is one of them."""

import ast
import io
import re
from pathlib import Path

import pytest

import kiv_binary_format as kbf

STUBS = Path(__file__).resolve().parents[2] / "src" / "python" / "kiv_binary_format-stubs" / "__init__.pyi"


def docstrings():
    """{"": module docstring, "Class": ..., "Class.member": ...} from the stubs."""
    tree = ast.parse(STUBS.read_text())
    found = {"": ast.get_docstring(tree) or ""}
    body = list(tree.body)
    for index, node in enumerate(body):
        if isinstance(node, ast.AnnAssign) and index + 1 < len(body):
            after = body[index + 1]
            if isinstance(after, ast.Expr) and isinstance(after.value, ast.Constant):
                found[node.target.id] = after.value.value
        if isinstance(node, ast.FunctionDef):  # a function's overloads share its name
            found[node.name] = found.get(node.name, "") + " " + (ast.get_docstring(node) or "")
        if isinstance(node, ast.ClassDef):
            found[node.name] = ast.get_docstring(node) or ""
            for member in node.body:
                if isinstance(member, ast.FunctionDef) and ast.get_docstring(member):
                    found[f"{node.name}.{member.name}"] = ast.get_docstring(member)
    return {name: " ".join(text.split()) for name, text in found.items()}


DOCS = docstrings()


def enc():
    return kbf.EncParameters(b"\x01", b"")


def meta():
    return kbf.KivMetadata(enc(), None, None, None)


def wb(file=None, **given):
    """open(file, "wb", ...) of an empty container, with `given` in place of its arguments."""
    arguments = dict(algorithm="hybrid", metadata=meta(), data_length=0)
    arguments.update(given)
    return kbf.open(io.BytesIO() if file is None else file, "wb", **{k: v for k, v in arguments.items() if v != ...})


def container(iv=b"\x01"):
    return kbf.KivBinaryFormat(kbf.Algorithm("ml-kem-768"), kbf.KivMetadata(kbf.EncParameters(iv, b""), None,
                                                                             None, None), b"")


ALG = kbf.Algorithm("ml-kem-768")

# (where the stubs document it, what raises it, the class, the exact text)
ERRORS = [
    ("", lambda: kbf.EncParameters("s", b""), TypeError, "argument 'iv': a str cannot be converted to a byte sequence"),
    ("", lambda: kbf.EncParameters(None, b""), TypeError,
     "argument 'iv': 'NoneType' object cannot be converted to 'Sequence'"),
    ("", lambda: kbf.EncParameters([1.0], b""), TypeError,
     "argument 'iv': 'float' object cannot be interpreted as an integer"),
    ("", lambda: kbf.EncParameters([256], b""), OverflowError, "out of range integral type conversion attempted"),
    ("", lambda: kbf.KivBinaryFormat(ALG, "m", b""), TypeError,
     "argument 'metadata': 'str' object cannot be converted to 'KivMetadata'"),
    ("", lambda: setattr(container(), "data", b""), AttributeError,
     "attribute 'data' of 'builtins.KivBinaryFormat' objects is not writable"),
    ("", lambda: delattr(enc(), "iv"), AttributeError, "can't delete attribute"),
    ("Algorithm.__new__", lambda: kbf.Algorithm("nope"), ValueError, "Unknown algorithm: nope"),
    ("Algorithm.__new__", lambda: kbf.Algorithm(1), TypeError, "argument 'name': 'int' object cannot be converted to 'str'"),
    ("Algorithm.from_id", lambda: kbf.Algorithm.from_id(0x52), ValueError,
     "Unknown algorithm: Invalid algorithm ID: 0x52"),
    ("Algorithm.from_id", lambda: kbf.Algorithm.from_id("0x701"), TypeError,
     "argument 'id': 'str' object cannot be converted to 'int'"),
    ("FormatFlags.from_byte", lambda: kbf.FormatFlags.from_byte(256), ValueError,
     "flag byte must be in range(0, 256)"),
    ("FormatFlags.from_byte", lambda: kbf.FormatFlags.from_byte("1"), TypeError,
     "argument 'value': 'str' object cannot be converted to 'int'"),
    ("KivMetadata.from_json", lambda: kbf.KivMetadata.from_json("{}"), ValueError,
     "Metadata validation error: Missing encryption_params"),
    ("KivMetadata.from_json", lambda: kbf.KivMetadata.from_json(""), ValueError,
     "Metadata validation error: Invalid metadata JSON: eof while parsing a value at line 1 column 1"),
    ("KivMetadata.from_json", lambda: kbf.KivMetadata.from_json(1), TypeError,
     "argument 'text': 'int' object cannot be converted to 'str or bytes-like object'"),
    ("EncParameters.__new__", lambda: kbf.EncParameters("s", b""), TypeError,
     "argument 'iv': a str cannot be converted to a byte sequence"),
    ("EncParameters.__new__", lambda: kbf.EncParameters([256], b""), OverflowError,
     "out of range integral type conversion attempted"),
    ("EncParameters.iv", lambda: setattr(enc(), "iv", "s"), TypeError,
     "argument 'iv': a str cannot be converted to a byte sequence"),
    ("EncParameters.params", lambda: setattr(enc(), "params", {}), AttributeError,
     "attribute 'params' of 'builtins.EncParameters' objects is not writable"),
    ("KemParameters.params", lambda: setattr(kbf.KemParameters(b"", b""), "params", {}), AttributeError,
     "attribute 'params' of 'builtins.KemParameters' objects is not writable"),
    ("SigParameters.params", lambda: setattr(kbf.SigParameters(b"", b""), "params", {}), AttributeError,
     "attribute 'params' of 'builtins.SigParameters' objects is not writable"),
    ("CompressionParameters.params", lambda: setattr(kbf.CompressionParameters("z", 1, 1), "params", {}),
     AttributeError, "attribute 'params' of 'builtins.CompressionParameters' objects is not writable"),
    ("KemParameters.__new__", lambda: kbf.KemParameters("s", b""), TypeError,
     "argument 'public_key': a str cannot be converted to a byte sequence"),
    ("KemParameters.__new__", lambda: kbf.KemParameters(b"", [300]), OverflowError,
     "out of range integral type conversion attempted"),
    ("SigParameters.__new__", lambda: kbf.SigParameters(b"", "s"), TypeError,
     "argument 'signature': a str cannot be converted to a byte sequence"),
    ("SigParameters.__new__", lambda: kbf.SigParameters([-1], b""), OverflowError,
     "out of range integral type conversion attempted"),
    ("CompressionParameters.__new__", lambda: kbf.CompressionParameters(b"z", 1, 1), TypeError,
     "argument 'algorithm': 'bytes' object cannot be converted to 'str'"),
    ("CompressionParameters.__new__", lambda: kbf.CompressionParameters("z", 1.5, 1), TypeError,
     "argument 'level': 'float' object cannot be interpreted as an integer"),
    ("CompressionParameters.__new__", lambda: kbf.CompressionParameters("z", 256, 1), OverflowError,
     "out of range integral type conversion attempted"),
    ("CompressionParameters.__new__", lambda: kbf.CompressionParameters("z", -1, 1), OverflowError,
     "out of range integral type conversion attempted"),
    ("CompressionParameters.__new__", lambda: kbf.CompressionParameters("z", 1, 2 ** 64), OverflowError,
     "int too big to convert"),
    ("CompressionParameters.__new__", lambda: kbf.CompressionParameters("z", 1, -1), OverflowError,
     "can't convert negative int to unsigned"),
    ("CompressionParameters.algorithm", lambda: setattr(kbf.CompressionParameters("z", 1, 1), "algorithm", 1),
     TypeError, "argument 'algorithm': 'int' object cannot be converted to 'str'"),
    ("CompressionParameters.level", lambda: setattr(kbf.CompressionParameters("z", 1, 1), "level", 300),
     OverflowError, "out of range integral type conversion attempted"),
    ("KivMetadata.__new__", lambda: kbf.KivMetadata(None, None, None, None), TypeError,
     "argument 'enc_params': 'NoneType' object cannot be converted to 'EncParameters'"),
    ("KivMetadata.__new__", lambda: kbf.KivMetadata(enc(), "x", None, None), TypeError,
     "argument 'kem_params': 'str' object cannot be converted to 'KemParameters'"),
    ("KivMetadata.__new__", lambda: kbf.KivMetadata(enc(), None, kbf.KemParameters(b"", b""), None), TypeError,
     "argument 'sig_params': 'KemParameters' object cannot be converted to 'SigParameters'"),
    ("KivMetadata.add_custom", lambda: meta().add_custom(1, b""), TypeError,
     "argument '_key': 'int' object cannot be converted to 'str'"),
    ("KivMetadata.add_custom", lambda: meta().add_custom("k", "s"), TypeError,
     "argument '_value': a str cannot be converted to a byte sequence"),
    ("KivMetadata.enc_params", lambda: setattr(meta(), "enc_params", None), TypeError,
     "argument 'enc_params': 'NoneType' object cannot be converted to 'EncParameters'"),
    ("KivMetadata.kem_params", lambda: setattr(meta(), "kem_params", "x"), TypeError,
     "argument 'kem_params': 'str' object cannot be converted to 'KemParameters'"),
    ("KivMetadata.custom", lambda: setattr(meta(), "custom", {}), AttributeError,
     "attribute 'custom' of 'builtins.KivMetadata' objects is not writable"),
    ("FormatFlags.__new__", lambda: kbf.FormatFlags(1), TypeError,
     "FormatFlags.__new__() takes 0 positional arguments but 1 was given"),
    ("KivBinaryFormat.__new__", lambda: kbf.KivBinaryFormat("x", meta(), b""), TypeError,
     "argument 'algorithm': 'str' object cannot be converted to 'Algorithm'"),
    ("KivBinaryFormat.__new__", lambda: kbf.KivBinaryFormat(ALG, "m", b""), TypeError,
     "argument 'metadata': 'str' object cannot be converted to 'KivMetadata'"),
    ("KivBinaryFormat.__new__", lambda: kbf.KivBinaryFormat(ALG, meta(), "s"), TypeError,
     "argument 'data': a str cannot be converted to a byte sequence"),
    ("KivBinaryFormat.with_flags", lambda: kbf.KivBinaryFormat.with_flags(ALG, "f", meta(), b""), TypeError,
     "argument 'flags': 'str' object cannot be converted to 'FormatFlags'"),
    ("KivBinaryFormat.to_bytes", lambda: container(iv=b"").to_bytes(), RuntimeError,
     "Metadata validation error: Encryption IV cannot be empty"),
    ("KivBinaryFormat.from_bytes", lambda: kbf.KivBinaryFormat.from_bytes(b""), RuntimeError,
     "Binary format error: Buffer too small: 0 bytes, minimum 52"),
    ("KivBinaryFormat.from_bytes", lambda: kbf.KivBinaryFormat.from_bytes(
        container().to_bytes()[:-1] + bytes([container().to_bytes()[-1] ^ 1])), RuntimeError,
     "Checksum validation failed"),
    ("KivBinaryFormat.from_bytes", lambda: kbf.KivBinaryFormat.from_bytes(bytearray(container().to_bytes())),
     TypeError, "argument 'data': 'bytearray' object cannot be converted to 'bytes'"),
    ("KivBinaryFormat.validate", lambda: container(iv=b"").validate(), ValueError,
     "Metadata validation error: Encryption IV cannot be empty"),
    ("KivBinaryFormat.data", lambda: setattr(container(), "data", b""), AttributeError,
     "attribute 'data' of 'builtins.KivBinaryFormat' objects is not writable"),
    ("open", lambda: kbf.open(io.BytesIO(bytes(10))), RuntimeError,
     "Binary format error: Buffer too small: 10 bytes, minimum 52"),
    ("open", lambda: kbf.open(io.BytesIO(), "r"), ValueError, "mode must be 'rb', 'wb' or 'xb'"),
    ("open", lambda: kbf.open(io.BytesIO(), "rb", algorithm="hybrid"), TypeError,
     "kiv_binary_format.open() got an unexpected keyword argument 'algorithm' for mode 'rb'"),
    ("open", lambda: kbf.open(Unseekable()), RuntimeError,
     "Binary format error: Buffer too small: 0 bytes, minimum 52"),
    ("open", lambda: kbf.open(io.BytesIO(container().to_bytes()[:-1]), size=len(container().to_bytes())).read(),
     OSError, "file changed size while being read"),
    ("open", lambda: kbf.open(io.BytesIO(container().to_bytes()), max_metadata_length=55), RuntimeError,
     "Binary format error: Metadata length 56 exceeds the limit of 55 bytes"),
    ("open", lambda: wb(metadata=kbf.KivMetadata(kbf.EncParameters(b"", b""), None, None, None)), RuntimeError,
     "Metadata validation error: Encryption IV cannot be empty"),
    ("open", lambda: wb(data_length=...), ValueError, "data_length is required for a file object"),
    ("open", lambda: wb(algorithm="nope"), ValueError, "Unknown algorithm: nope"),
    ("open", lambda: wb(flags=256), ValueError, "flag byte must be in range(0, 256)"),
    ("open", lambda: wb(metadata=...), TypeError,
     "kiv_binary_format.open() with mode 'wb' requires the keyword argument 'metadata'"),
    ("open", lambda: wb(metadata="m"), TypeError,
     "argument 'metadata': 'str' object cannot be converted to 'KivMetadata'"),
    ("ContainerReader", lambda: kbf.open(io.BytesIO(container().to_bytes()[:-1]), size=len(container().to_bytes())).read(),
     OSError, "file changed size while being read"),
    ("ContainerReader.read", lambda: kbf.open(io.BytesIO(container().to_bytes()[:-1] + b"\x00")).read(),
     RuntimeError, "Checksum validation failed"),
    ("ContainerReader.read", lambda: kbf.open(io.BytesIO(container().to_bytes()[:-1]), size=len(container().to_bytes())).read(),
     OSError, "file changed size while being read"),
    ("ContainerReader.read", lambda: closed_reader().read(), ValueError, "I/O operation on closed file."),
    ("ContainerWriter.write", lambda: wb(data_length=1).write(b"ab"), ValueError, "payload longer than data_length"),
    ("ContainerWriter.write", lambda: closed_writer().write(b""), ValueError, "I/O operation on closed file."),
    ("ContainerWriter.write", lambda: wb(WouldBlock(), data_length=1).write(b"a"), BlockingIOError,
     "[Errno 11] write could not complete without blocking"),
    ("ContainerWriter.close", lambda: wb(data_length=1).close(), ValueError, "payload shorter than data_length"),
]


class Unseekable(io.RawIOBase):
    """A stream that can tell neither its size nor its position, as a pipe."""

    def readable(self):
        return True

    def readinto(self, buffer):
        return 0


class WouldBlock(io.RawIOBase):
    """A non-blocking raw file that takes the head, then would block."""

    def __init__(self):
        self.writes = 0

    def writable(self):
        return True

    def write(self, data):
        self.writes += 1
        return None if self.writes > 1 else len(data)


def closed_reader():
    reader = kbf.open(io.BytesIO(container().to_bytes()))
    reader.close()
    return reader


def closed_writer():
    writer = wb()
    writer.close()
    return writer


@pytest.mark.parametrize("where, call, error, text", ERRORS, ids=[f"{e[0] or 'module'}: {e[3]}" for e in ERRORS])
def test_documented_error_is_raised_with_its_text(where, call, error, text):
    with pytest.raises(Exception) as info:
        call()
    assert (type(info.value), str(info.value)) == (error, text)
    doc = DOCS[where]
    assert f"``{text}``" in doc and error.__name__ in doc


# What a quoted error text looks like, as opposed to a quoted value or name.
ERROR_WORDS = re.compile(r"cannot|attempted|convert|writable|delete|Unknown|failed|error|takes|too small")


def test_every_error_text_the_stubs_quote_is_raised_by_a_case_above():
    raised = {(where, text) for where, _, _, text in ERRORS}
    quoted = {(where, literal) for where, doc in DOCS.items() for literal in re.findall(r"``(.+?)``", doc)
              if ERROR_WORDS.search(literal)}
    assert sorted(quoted - raised) == []


def test_every_class_and_member_has_its_own_text():
    tree = ast.parse(STUBS.read_text())
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            assert not DOCS[node.name].startswith("Python wrapper"), node.name
            for member in node.body:
                # A setter shares its property's text.
                if isinstance(member, ast.FunctionDef) and not any(
                        ast.unparse(d).endswith(".setter") for d in member.decorator_list):
                    assert f"{node.name}.{member.name}" in DOCS, f"{node.name}.{member.name} has no docstring"
