import pytest

from kiv_binary_format import Algorithm


@pytest.mark.parametrize("text, algorithm_id, name", [
    ("ML-KEM-768", 0x0701, "ML-KEM-768"),
    ("ml-kem-768", 0x0701, "ML-KEM-768"),
    ("  ML_KEM_768  ", 0x0701, "ML-KEM-768"),
    ("max secure kiv zk", 0x0305, "Max Secure: KIV + ZK"),
    ("classical", 0x0050, "Classical"),
    ("slh-dsa-sha2-256f", 0x0905, "SLH-DSA-SHA2-256f"),
    # A display name is taken only when its compact form is some short name's.
    ("FN-DSA: Transition Stack", 0x0407, "FN-DSA: Transition Stack Enhanced"),
])
def test_construction_from_text(text, algorithm_id, name):
    a = Algorithm(text)
    assert a.id == algorithm_id and type(a.id) is int
    assert a.name == name and str(a) == name
    assert repr(a) == f"Algorithm('{name}')"


def test_keyword_construction():
    assert Algorithm(name="ml-kem-768").id == 1793


@pytest.mark.parametrize("text", ["", "Multi-KEM Dual Layer", "ml-kem-769", "ＭＬ－ＫＥＭ－768x"])
def test_unknown_names_keep_the_callers_text(text):
    with pytest.raises(ValueError) as info:
        Algorithm(text)
    assert type(info.value) is ValueError and info.value.args == (f"Unknown algorithm: {text}",)


def test_text_form_does_not_always_round_trip():
    assert Algorithm(str(Algorithm("fn-dsa-transition"))).id == 0x0407
    with pytest.raises(ValueError):
        Algorithm(str(Algorithm("multi-kem")))


def test_attributes_are_read_only_and_new_on_each_read():
    a = Algorithm("classical")
    with pytest.raises(AttributeError):
        a.id = 5
    with pytest.raises(AttributeError):
        del a.name
    assert a.id == 0x0050
    assert a.name is not a.name  # every read builds a new object
    assert Algorithm.id.__doc__ == "" and Algorithm.name.__doc__ == ""
