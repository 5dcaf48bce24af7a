import pytest

from kiv_binary_format import FormatFlags

NAMES = ["compression", "streaming", "additional_auth", "experimental"]


def flags_of(f):
    return [getattr(f, "has_" + name) for name in NAMES]


def test_new_set_is_empty():
    assert flags_of(FormatFlags()) == [False] * 4


@pytest.mark.parametrize("index, name", list(enumerate(NAMES)))
def test_each_with_method_adds_one_bit_to_a_new_object(index, name):
    empty = FormatFlags()
    derived = getattr(empty, "with_" + name)()
    assert derived is not empty and type(derived) is FormatFlags
    assert flags_of(derived) == [i == index for i in range(4)]
    assert flags_of(empty) == [False] * 4
    again = getattr(derived, "with_" + name)()
    assert again is not derived and flags_of(again) == flags_of(derived)


def test_chained_flags():
    f = FormatFlags().with_compression().with_experimental()
    assert flags_of(f) == [True, False, False, True]
    assert all(type(v) is bool for v in flags_of(f))


def test_members_texts_and_read_only_attributes():
    for name in NAMES:
        method = getattr(FormatFlags, "with_" + name)
        assert method.__doc__ is None and method.__text_signature__ == "($self)"
        assert getattr(FormatFlags, "has_" + name).__doc__ == ""
    f = FormatFlags()
    with pytest.raises(AttributeError):
        f.has_streaming = True
    with pytest.raises(AttributeError):
        del f.has_streaming
    with pytest.raises(TypeError):
        f.has_streaming()
    with pytest.raises(TypeError, match=r"^FormatFlags\.with_streaming\(\) takes no arguments \(1 given\)$"):
        f.with_streaming(1)


def test_named_bits_come_from_one_table_in_bit_order():
    """The module's members are made from the core's list of flag names, which
    kiv and the audit's columns read too: names in bit order, each its bit."""
    has = [name for name in vars(FormatFlags) if name.startswith("has_")]
    derive = [name for name in vars(FormatFlags) if name.startswith("with_")]
    assert [name[len("has_"):] for name in has] == [name[len("with_"):] for name in derive] == NAMES
    for index, name in enumerate(NAMES):
        assert flags_of(FormatFlags.from_byte(1 << index)) == [i == index for i in range(4)]
        assert int(getattr(FormatFlags(), "with_" + name)()) == 1 << index
    assert flags_of(FormatFlags.from_byte(0xF0)) == [False] * 4
