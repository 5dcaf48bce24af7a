"""Argument binding, conversion messages and the per-instance access rules,
shared by every callable of the module."""

import pytest

from kiv_binary_format import (Algorithm, CompressionParameters, EncParameters, FormatFlags, KemParameters,
                               KivBinaryFormat, KivMetadata, SigParameters)

A = Algorithm("ml-kem-768")
ENC = EncParameters(b"\x01\x02\x03\x04", b"")
META = KivMetadata(ENC, None, None, None)

BINDING_CASES = [
    (Algorithm, (), {}, "Algorithm.__new__() missing 1 required positional argument: 'name'"),
    (Algorithm, ("a", "b"), {}, "Algorithm.__new__() takes 1 positional arguments but 2 were given"),
    (Algorithm, (), {"nam": "x"}, "Algorithm.__new__() got an unexpected keyword argument 'nam'"),
    (Algorithm, ("x",), {"name": "y"}, "Algorithm.__new__() got multiple values for argument 'name'"),
    (FormatFlags, (0,), {}, "FormatFlags.__new__() takes 0 positional arguments but 1 was given"),
    (FormatFlags, (), {"x": 1}, "FormatFlags.__new__() got an unexpected keyword argument 'x'"),
    (EncParameters, (b"",), {}, "EncParameters.__new__() missing 1 required positional argument: 'tag'"),
    (CompressionParameters, (), {},
     "CompressionParameters.__new__() missing 3 required positional arguments: 'algorithm', 'level', and "
     "'original_size'"),
    (KivMetadata, (ENC,), {},
     "KivMetadata.__new__() missing 3 required positional arguments: 'kem_params', 'sig_params', and "
     "'compression_params'"),
    (KivBinaryFormat, (), {},
     "KivBinaryFormat.__new__() missing 3 required positional arguments: 'algorithm', 'metadata', and 'data'"),
    (KivBinaryFormat, (), {"algorithm": A, "metadata": META},
     "KivBinaryFormat.__new__() missing 1 required positional argument: 'data'"),
    (KivBinaryFormat, (A, META, b""), {"data": b""},
     "KivBinaryFormat.__new__() got multiple values for argument 'data'"),
    (KivBinaryFormat, (A, META, b"", b""), {},
     "KivBinaryFormat.__new__() takes 3 positional arguments but 4 were given"),
    (KivBinaryFormat.from_bytes, (b"",), {"extra": 1},
     "KivBinaryFormat.from_bytes() got an unexpected keyword argument 'extra'"),
    (KivBinaryFormat.from_bytes, (), {}, "KivBinaryFormat.from_bytes() missing 1 required positional argument: 'data'"),
    (KivBinaryFormat.with_flags, (A,), {},
     "KivBinaryFormat.with_flags() missing 3 required positional arguments: 'flags', 'metadata', and 'data'"),
    (KivBinaryFormat.with_flags, (), {"algorithm": A, "data": b""},
     "KivBinaryFormat.with_flags() missing 2 required positional arguments: 'flags' and 'metadata'"),
    (META.add_custom, (), {}, "KivMetadata.add_custom() missing 2 required positional arguments: '_key' and '_value'"),
    (META.add_custom, ("k", b"", 1), {}, "KivMetadata.add_custom() takes 2 positional arguments but 3 were given"),
    # The order of the checks: surplus positionals, unknown keywords (even
    # after a duplicate), duplicates, then missing parameters.
    (Algorithm, ("a", "b"), {"bogus": 1}, "Algorithm.__new__() takes 1 positional arguments but 2 were given"),
    (Algorithm, ("x",), {"name": "y", "bogus": 1}, "Algorithm.__new__() got an unexpected keyword argument 'bogus'"),
    (KivBinaryFormat, (A,), {"algorithm": A, "metadata": META},
     "KivBinaryFormat.__new__() got multiple values for argument 'algorithm'"),
    (KivBinaryFormat, (), {"first": 1, "second": 2},
     "KivBinaryFormat.__new__() got an unexpected keyword argument 'first'"),
]


@pytest.mark.parametrize("call, args, kwargs, message", BINDING_CASES)
def test_binding_errors(call, args, kwargs, message):
    with pytest.raises(TypeError) as info:
        call(*args, **kwargs)
    assert type(info.value) is TypeError
    assert info.value.args == (message,)


def test_every_parameter_binds_by_keyword():
    fmt = KivBinaryFormat.with_flags(data=[1], metadata=META, flags=FormatFlags(), algorithm=A)
    assert KivBinaryFormat.from_bytes(data=fmt.to_bytes()).data == b"\x01"
    assert CompressionParameters(original_size=1, level=2, algorithm="z").level == 2
    assert KemParameters(public_key=b"k", ciphertext=b"c").public_key == b"k"
    assert SigParameters(public_key=b"k", signature=b"s").public_key == b"k"
    assert META.add_custom(_value=[1, 2], _key="k") is None


@pytest.mark.parametrize("method", ["to_bytes", "validate", "total_size"])
def test_methods_without_parameters_refuse_arguments(fmt, method):
    with pytest.raises(TypeError, match=rf"^KivBinaryFormat\.{method}\(\) takes no arguments \(1 given\)$"):
        getattr(fmt, method)(1)


class Outer:
    class Inner:
        pass


class RaisesTypeErrorSubclass:
    def __index__(self):
        raise SubTypeError("not a byte")


class SubTypeError(TypeError):
    pass


CONVERSION_CASES = [
    (lambda: KivBinaryFormat.with_flags(A, 3, META, b""),
     TypeError, "argument 'flags': 'int' object cannot be converted to 'FormatFlags'"),
    (lambda: KivBinaryFormat(1, META, b""),
     TypeError, "argument 'algorithm': 'int' object cannot be converted to 'Algorithm'"),
    (lambda: KivBinaryFormat(Outer.Inner(), META, b""),
     TypeError, "argument 'algorithm': 'Outer.Inner' object cannot be converted to 'Algorithm'"),
    (lambda: KivBinaryFormat(A, None, b""),
     TypeError, "argument 'metadata': 'NoneType' object cannot be converted to 'KivMetadata'"),
    (lambda: KivBinaryFormat(A, META, "hello"),
     TypeError, "argument 'data': a str cannot be converted to a byte sequence"),
    (lambda: KivBinaryFormat(A, META, 5),
     TypeError, "argument 'data': 'int' object cannot be converted to 'Sequence'"),
    (lambda: KivBinaryFormat(A, META, {0: 1}),
     TypeError, "argument 'data': 'dict' object cannot be converted to 'Sequence'"),
    (lambda: KivBinaryFormat(A, META, [1, 1.5]),
     TypeError, "argument 'data': 'float' object cannot be interpreted as an integer"),
    (lambda: KivBinaryFormat(A, META, [0, 256]), OverflowError, "out of range integral type conversion attempted"),
    (lambda: KivBinaryFormat(A, META, (-1,)), OverflowError, "out of range integral type conversion attempted"),
    (lambda: KivBinaryFormat(A, META, [RaisesTypeErrorSubclass()]), SubTypeError, "not a byte"),
    (lambda: KivBinaryFormat.from_bytes(bytearray(60)),
     TypeError, "argument 'data': 'bytearray' object cannot be converted to 'bytes'"),
    (lambda: KivBinaryFormat.from_bytes(memoryview(bytes(60))),
     TypeError, "argument 'data': 'memoryview' object cannot be converted to 'bytes'"),
    (lambda: KivBinaryFormat.from_bytes([0] * 60),
     TypeError, "argument 'data': 'list' object cannot be converted to 'bytes'"),
    (lambda: Algorithm(b"ml-kem-768"), TypeError, "argument 'name': 'bytes' object cannot be converted to 'str'"),
    (lambda: Algorithm(1793), TypeError, "argument 'name': 'int' object cannot be converted to 'str'"),
    (lambda: EncParameters("iv", b""), TypeError, "argument 'iv': a str cannot be converted to a byte sequence"),
    (lambda: EncParameters(5, b""), TypeError, "argument 'iv': 'int' object cannot be converted to 'Sequence'"),
    (lambda: EncParameters([256], b""), OverflowError, "out of range integral type conversion attempted"),
    (lambda: EncParameters(b"", [-1]), OverflowError, "out of range integral type conversion attempted"),
    (lambda: CompressionParameters(b"zstd", 3, 0),
     TypeError, "argument 'algorithm': 'bytes' object cannot be converted to 'str'"),
    (lambda: CompressionParameters("zstd", 3.0, 0),
     TypeError, "argument 'level': 'float' object cannot be interpreted as an integer"),
    (lambda: CompressionParameters("zstd", 256, 0), OverflowError, "out of range integral type conversion attempted"),
    (lambda: CompressionParameters("zstd", -1, 0), OverflowError, "out of range integral type conversion attempted"),
    (lambda: CompressionParameters("zstd", 1, 1.0),
     TypeError, "argument 'original_size': 'float' object cannot be interpreted as an integer"),
    (lambda: setattr(CompressionParameters("zstd", 1, 1), "level", 1.5),
     TypeError, "argument 'level': 'float' object cannot be interpreted as an integer"),
    (lambda: setattr(CompressionParameters("zstd", 1, 1), "original_size", 2.0),
     TypeError, "argument 'original_size': 'float' object cannot be interpreted as an integer"),
    (lambda: setattr(EncParameters(b"", b""), "tag", [0.0]),
     TypeError, "argument 'tag': 'float' object cannot be interpreted as an integer"),
    (lambda: KivMetadata(None, None, None, None),
     TypeError, "argument 'enc_params': 'NoneType' object cannot be converted to 'EncParameters'"),
    (lambda: KivMetadata(ENC, SigParameters(b"", b""), None, None),
     TypeError, "argument 'kem_params': 'SigParameters' object cannot be converted to 'KemParameters'"),
    (lambda: KivMetadata(ENC, None, ENC, None),
     TypeError, "argument 'sig_params': 'EncParameters' object cannot be converted to 'SigParameters'"),
    (lambda: KivMetadata(ENC, None, None, 0),
     TypeError, "argument 'compression_params': 'int' object cannot be converted to 'CompressionParameters'"),
    (lambda: META.add_custom(b"k", b""), TypeError, "argument '_key': 'bytes' object cannot be converted to 'str'"),
    (lambda: META.add_custom("k", "v"), TypeError, "argument '_value': a str cannot be converted to a byte sequence"),
    (lambda: META.add_custom("k", 7), TypeError, "argument '_value': 'int' object cannot be converted to 'Sequence'"),
    (lambda: META.add_custom("k", [300]), OverflowError, "out of range integral type conversion attempted"),
    # The first failing argument, in parameter order, is the one reported.
    (lambda: KivBinaryFormat(1, None, "x"),
     TypeError, "argument 'algorithm': 'int' object cannot be converted to 'Algorithm'"),
    (lambda: KivBinaryFormat.with_flags(A, None, None, "x"),
     TypeError, "argument 'flags': 'NoneType' object cannot be converted to 'FormatFlags'"),
    (lambda: EncParameters(b"", "x"),
     TypeError, "argument 'tag': a str cannot be converted to a byte sequence"),
]


@pytest.mark.parametrize("call, exc_type, message", CONVERSION_CASES)
def test_conversion_errors(call, exc_type, message):
    with pytest.raises(exc_type) as info:
        call()
    assert type(info.value) is exc_type
    assert info.value.args == (message,)


@pytest.mark.parametrize("call", [
    lambda: EncParameters([2 ** 64], b""),
    lambda: CompressionParameters("zstd", 2 ** 70, 0),
    lambda: CompressionParameters("zstd", 0, -1),
    lambda: CompressionParameters("zstd", 0, 2 ** 64),
])
def test_interpreter_overflow_errors_pass_unchanged(call):
    with pytest.raises(OverflowError) as info:
        call()
    assert type(info.value) is OverflowError
    assert not str(info.value).startswith("argument")
    assert str(info.value) != "out of range integral type conversion attempted"


@pytest.mark.parametrize("call", [
    lambda: Algorithm("\ud800"),
    lambda: CompressionParameters("\udfff", 0, 0),
    lambda: META.add_custom("\ud800", b""),
])
def test_text_without_utf8_form_raises_the_interpreters_error(call):
    with pytest.raises(UnicodeEncodeError):
        call()


def test_prefixed_type_error_keeps_the_cause():
    root = ValueError("root cause")

    class Index:
        def __index__(self):
            raise TypeError("bad item") from root

    with pytest.raises(TypeError) as info:
        EncParameters([Index()], b"")
    assert info.value.args == ("argument 'iv': bad item",)
    assert info.value.__cause__ is root


def test_accepted_inputs_for_byte_sequences():
    class Seq:
        def __len__(self):
            raise RuntimeError("length is only a hint")

        def __getitem__(self, i):
            if i >= 3:
                raise IndexError
            return i + 1

    class Index:
        def __index__(self):
            return 7

    class MyBytes(bytes):
        pass

    for value, expected in [
        ([0, 255], b"\x00\xff"), ((1, 2), b"\x01\x02"), (bytearray(b"ab"), b"ab"), (b"", b""), ([], b""),
        (MyBytes(b"xy"), b"xy"), (range(3), b"\x00\x01\x02"), (Seq(), b"\x01\x02\x03"), ([True, Index()], b"\x01\x07"),
        (memoryview(b"mv"), b"mv"),
    ]:
        assert EncParameters(value, b"").iv == expected


def test_text_and_bytes_subclasses_are_accepted(fmt):
    class MyStr(str):
        pass

    class MyBytes(bytes):
        pass

    assert Algorithm(MyStr("ml-kem-768")).id == 0x0701
    assert KivBinaryFormat.from_bytes(MyBytes(fmt.to_bytes())).data == b"hello"


class ReentrantSequence:
    """A byte sequence whose iteration runs `action` once."""

    def __init__(self, action):
        self.action = action

    def __len__(self):
        return 1

    def __getitem__(self, index):
        if index > 0:
            raise IndexError
        self.action()
        return 0


@pytest.mark.parametrize("action, message", [
    (lambda meta: meta.enc_params, "Already mutably borrowed"),
    (lambda meta: meta.kem_params, "Already mutably borrowed"),
    (lambda meta: meta.add_custom("other", b""), "Already borrowed"),
    (lambda meta: setattr(meta, "kem_params", None), "Already borrowed"),
    (lambda meta: KivBinaryFormat(A, meta, b""), "Already mutably borrowed"),
])
def test_add_custom_holds_exclusive_access_while_converting(action, message):
    meta = KivMetadata(EncParameters(b"\x01", b""), None, None, None)
    with pytest.raises(RuntimeError) as info:
        meta.add_custom("key", ReentrantSequence(lambda: action(meta)))
    assert type(info.value) is RuntimeError and info.value.args == (message,)
    # The access was released and nothing was stored.
    assert meta.enc_params.iv == b"\x01"
    assert b"custom" not in KivBinaryFormat(A, meta, b"").to_bytes()


def test_data_iteration_runs_with_no_access_held():
    meta = KivMetadata(EncParameters(b"\x01", b""), None, None, None)
    seen = []
    fmt = KivBinaryFormat(A, meta, ReentrantSequence(lambda: seen.append(meta.enc_params.iv)))
    meta.add_custom("late", b"x")  # exclusive access is free again
    assert seen == [b"\x01"] and fmt.data == b"\x00"
