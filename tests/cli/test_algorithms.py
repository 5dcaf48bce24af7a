"""kiv algorithms lists the registry (text in columns, or JSON Lines) with the
C API's constant names as the public header declares them, and pack takes an
algorithm by its id as well as by a name."""
import json
import re
import subprocess
from pathlib import Path

import pytest

from container_parts import container

HEADER = Path(__file__).resolve().parents[2] / "include" / "kiv_binary_format.h"


def header_constants():
    """{id: "KIV_ALGORITHM_NAME"} from the rows of the header's KIV_ALGORITHM_CONSTANTS."""
    rows = re.findall(r"X\((\w+), (0x[0-9A-Fa-f]{4}), \"[^\"]*\"\)", HEADER.read_text())
    return {int(value, 16): f"KIV_ALGORITHM_{name}" for name, value in rows}


@pytest.fixture(scope="module")
def listed(kiv_path):
    out = subprocess.run([kiv_path, "algorithms", "--json"], capture_output=True, check=True).stdout.decode()
    return [json.loads(line) for line in out.splitlines()]


def test_json_lines_are_the_registry_in_id_order_with_the_c_constants(listed):
    assert len(listed) == 47
    assert all(list(entry) == ["id", "short_name", "name", "c_constant"] for entry in listed)
    ids = [entry["id"] for entry in listed]
    assert ids == sorted(set(ids))
    constants = header_constants()
    assert len(constants) == 24
    assert {entry["id"]: entry["c_constant"] for entry in listed} == {i: constants.get(i) for i in ids}
    assert {"id": 0x0701, "short_name": "ml-kem-768", "name": "ML-KEM-768",
            "c_constant": "KIV_ALGORITHM_ML_KEM_768"} in listed
    assert {"id": 0x0201, "short_name": "multi-algorithm", "name": "Multi-Algorithm", "c_constant": None} in listed


def test_text_lines_are_aligned_columns_of_the_same_entries(kiv, listed):
    result = kiv("algorithms")
    assert (result.returncode, result.stderr) == (0, b"")
    lines = result.stdout.decode().split("\n")
    assert lines.pop() == ""
    short_width = max(len(e["short_name"]) for e in listed)
    name_width = max(len(e["name"]) for e in listed)
    expected = []
    for e in listed:
        line = f"0x{e['id']:04x}  {e['short_name']:<{short_width}}  {e['name']}"
        if e["c_constant"]:
            line = f"{line:<{6 + 2 + short_width + 2 + name_width}}  {e['c_constant']}"
        expected.append(line)
    assert lines == expected
    assert lines[4] == "0x0201  multi-algorithm               Multi-Algorithm"
    assert lines[37] == ("0x0701  ml-kem-768                    ML-KEM-768                         "
                         "KIV_ALGORITHM_ML_KEM_768")


@pytest.mark.parametrize("given", ["0x0701", "0x701", "ML-KEM-768"])
def test_pack_takes_the_id_as_well_as_a_name(kiv, tmp_path, given):
    payload, out = tmp_path / "payload.bin", tmp_path / "out.kiv"
    payload.write_bytes(b"hello")
    result = kiv("pack", "--algorithm", given, "--iv", "01020304", payload, out)
    assert (result.returncode, result.stderr) == (0, b"")
    assert out.read_bytes() == container()


@pytest.mark.parametrize("given", ["0x", "0x00701", "0x9999", "0x0052", "0xzz", "0X0701", "0x-701", "list"])
def test_pack_refuses_an_id_outside_the_registry_like_an_unknown_name(kiv, tmp_path, given):
    result = kiv("pack", "-a", given, "--iv", "00", "payload", "out", cwd=tmp_path)
    assert (result.returncode, result.stdout) == (2, b"")
    assert result.stderr.decode() == f"kiv: pack: unknown algorithm '{given}' (see 'kiv pack --help')\n"
    assert list(tmp_path.iterdir()) == []
