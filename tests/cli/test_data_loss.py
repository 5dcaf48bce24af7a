"""pack and unpack never destroy what they read. An OUT that is the same file
as an input (by any link or spelling) is refused before anything is written,
and pack refuses metadata a reader would take although it loses what it
says: a member the format does not name, a member given twice. Every refusal
leaves each file exactly as it was."""
import json
import os

import pytest

from conftest import VECTORS
from container_parts import container, metadata_text

DATA = b"hello"
WORKED = container()
IV_AND_TAG = '"iv":"AQIDBA==","params":{},"tag":""'


def snapshot(directory):
    """Each entry of `directory`: its inode, modification time and contents
    (a link's target for a symbolic link, the entries for a directory)."""
    out = {}
    for path in directory.iterdir():
        st = path.lstat()
        if path.is_symlink():
            contents = os.readlink(path)
        elif path.is_dir():
            contents = snapshot(path)
        else:
            contents = path.read_bytes()
        out[path.name] = (st.st_ino, st.st_mtime_ns, contents)
    return out


@pytest.fixture
def files(tmp_path):
    """A directory holding a container x.kiv, a payload p.bin and a metadata
    file meta.json, each with a symbolic link (x.link, p.link) or hard link
    (x.hard, p.hard) to it, and a subdirectory to spell paths through."""
    (tmp_path / "x.kiv").write_bytes(WORKED)
    (tmp_path / "p.bin").write_bytes(DATA)
    (tmp_path / "meta.json").write_bytes(metadata_text())
    for name, target in [("x", "x.kiv"), ("p", "p.bin")]:
        (tmp_path / f"{name}.link").symlink_to(target)
        os.link(tmp_path / target, tmp_path / f"{name}.hard")
    (tmp_path / "sub").mkdir()
    return tmp_path


def spellings(name):
    """Other names of the file `name` in the `files` directory."""
    stem = name.split(".")[0]
    return [name, f"./{name}", f"sub/../{name}", f"{stem}.link", f"{stem}.hard"]


def assert_refused(result, out, source, directory, before):
    assert (result.returncode, result.stdout) == (2, b"")
    assert result.stderr.decode() == f"kiv: {out}: is the same file as {source}\n"
    assert snapshot(directory) == before


@pytest.mark.parametrize("out", spellings("x.kiv"))
def test_unpack_onto_its_own_container_is_refused_and_the_container_stays(kiv, files, out):
    before = snapshot(files)
    assert_refused(kiv("unpack", "x.kiv", out, cwd=files), out, "x.kiv", files, before)
    assert kiv("verify", files / "x.kiv").returncode == 0


@pytest.mark.parametrize("container_name", ["x.link", "./x.hard", "{directory}/x.kiv"])
def test_unpack_sees_through_the_spelling_of_the_container_too(kiv, files, container_name):
    container_name = container_name.format(directory=files)
    before = snapshot(files)
    assert_refused(kiv("unpack", container_name, "x.kiv", cwd=files), "x.kiv", container_name, files, before)


@pytest.mark.parametrize("out", spellings("p.bin"))
def test_pack_onto_its_own_payload_is_refused_and_the_payload_stays(kiv, files, out):
    before = snapshot(files)
    result = kiv("pack", "-a", "ml-kem-768", "--iv", "01020304", "p.bin", out, cwd=files)
    assert_refused(result, out, "p.bin", files, before)
    assert (files / "p.bin").read_bytes() == DATA


def test_pack_onto_its_metadata_file_is_refused(kiv, files):
    before = snapshot(files)
    result = kiv("pack", "-a", "ml-kem-768", "-m", "meta.json", "p.bin", "./meta.json", cwd=files)
    assert_refused(result, "./meta.json", "meta.json", files, before)


def test_pack_from_standard_input_onto_the_file_it_reads_is_refused(kiv, files):
    before = snapshot(files)
    with open(files / "x.kiv", "rb") as stdin:
        result = kiv("pack", "-a", "ml-kem-768", "--iv", "01020304", "-", "x.link", stdin=stdin, cwd=files)
    assert_refused(result, "x.link", "standard input", files, before)


def test_an_out_that_is_another_file_with_the_same_bytes_is_no_conflict(kiv, files):
    (files / "copy.kiv").write_bytes(WORKED)
    assert kiv("unpack", "x.kiv", "copy.kiv", cwd=files).returncode == 0
    assert (files / "copy.kiv").read_bytes() == DATA


def meta(*members):
    return "{" + ",".join(members) + "}"


ENC = f'"encryption_params":{{{IV_AND_TAG}}}'

# (metadata text, what pack says about it): the first faulty member in text
# order, named by its path.
STRICT_REFUSALS = [
    (meta(ENC, '"kem_param":{"ciphertext":"AA==","params":{},"public_key":"AA=="}'),
     "unknown member 'kem_param'"),
    (meta(ENC, ENC), "member 'encryption_params' given twice"),
    (meta('"encryption_params":{"iv":"AQ==","iv":"AQIDBA==","params":{},"tag":""}'),
     "member 'encryption_params.iv' given twice"),
    (meta('"encryption_params":{"iv":"AQ==","params":{},"tag":"","nonce":""}'),
     "unknown member 'encryption_params.nonce'"),
    (meta(ENC, '"kem_params":{"ciphertext":"","params":{},"public_key":"","secret_key":""}'),
     "unknown member 'kem_params.secret_key'"),
    (meta(ENC, '"signature_params":{"params":{},"public_key":"","sig":"","signature":""}'),
     "unknown member 'signature_params.sig'"),
    (meta(ENC, '"compression_params":{"algorithm":"zstd","level":3,"original_size":5,"params":{},"level":4}'),
     "member 'compression_params.level' given twice"),
    (meta('"encryption_params":{"iv":"AQ==","params":{"k":"AA==","k":"AQ=="},"tag":""}'),
     "member 'encryption_params.params.k' given twice"),
    (meta(ENC, '"custom":{"note":"","other":"","note":"aGk="}'), "member 'custom.note' given twice"),
    # A record or map that is no object would be dropped by a reader.
    (meta(ENC, '"kem_params":"AAECAw=="'), "member 'kem_params' is not an object"),
    (meta(ENC, '"signature_params":null'), "member 'signature_params' is not an object"),
    (meta('"encryption_params":{"iv":"AQ==","params":[],"tag":""}'),
     "member 'encryption_params.params' is not an object"),
    (meta(ENC, '"custom":"note"'), "member 'custom' is not an object"),
    # Text order decides between faults, at any depth.
    (meta('"zzz":1', '"encryption_params":{"iv":"AQ==","iv":"AQ==","params":{},"tag":""}'),
     "unknown member 'zzz'"),
    (meta('"encryption_params":{"iv":"AQ==","iv":"AQ==","params":{},"tag":""}', '"zzz":1'),
     "member 'encryption_params.iv' given twice"),
    # An unknown member given twice is unknown first.
    (meta(ENC, '"extra":1', '"extra":2'), "unknown member 'extra'"),
    # Names that would disturb a terminal reach it in printable ASCII.
    (meta(ENC, '"k\\u001b[2Jem":1'), "unknown member '\"k\\u001b[2Jem\"'"),
    (meta(ENC, '"custom":{"caf\u00e9\\n":"","\U0001F600":"","caf\u00e9\\n":""}'),
     "member 'custom.\"caf\\u00e9\\n\"' given twice"),
    (meta(ENC, '"custom":{"\U0001F600\u202e":"","\U0001F600\u202e":""}'),
     "member 'custom.\"\\ud83d\\ude00\\u202e\"' given twice"),
]


@pytest.mark.parametrize("text, message", STRICT_REFUSALS)
def test_pack_refuses_unknown_and_repeated_members_and_writes_nothing(kiv, tmp_path, text, message):
    (tmp_path / "meta.json").write_text(text, encoding="utf-8")
    (tmp_path / "p.bin").write_bytes(DATA)
    (tmp_path / "existing.kiv").write_bytes(WORKED)
    before = snapshot(tmp_path)
    for out in ["new.kiv", "existing.kiv"]:
        result = kiv("pack", "-a", "ml-kem-768", "--metadata", "meta.json", "p.bin", out, cwd=tmp_path)
        assert (result.returncode, result.stdout) == (1, b"")
        assert result.stderr.decode() == f"kiv: meta.json: {message}\n"
        assert snapshot(tmp_path) == before


def test_names_inside_params_and_custom_are_free(kiv, tmp_path):
    text = meta('"encryption_params":{"iv":"AQIDBA==","params":{"kem_param":"AQ==","any name":""},"tag":""}',
                '"custom":{"iv":"","kem_params":"AA==","\u00e9":""}')
    (tmp_path / "meta.json").write_text(text, encoding="utf-8")
    (tmp_path / "p.bin").write_bytes(DATA)
    result = kiv("pack", "-a", "ml-kem-768", "-m", "meta.json", "p.bin", "out.kiv", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, b"")
    written = json.loads(kiv("inspect", "--json", tmp_path / "out.kiv").stdout)["metadata"]
    assert written["encryption_params"]["params"] == {"any name": "", "kem_param": "AQ=="}
    assert written["custom"] == {"iv": "", "kem_params": "AA==", "\u00e9": ""}


@pytest.mark.parametrize("text, message", [
    ('{"encryption_params":', "Metadata validation error: Invalid metadata JSON: eof while parsing a value at line 1 column 22"),
    ("[1]", "Metadata validation error: Metadata must be a JSON object"),
    (meta('"encryption_params":{"iv":"AQ==","params":{},"tag":"!"}'),
     "Metadata validation error: Field 'tag' base64: Invalid symbol 33, offset 0."),
])
def test_faults_that_are_no_member_fault_keep_the_readers_text(kiv, tmp_path, text, message):
    (tmp_path / "meta.json").write_text(text)
    (tmp_path / "p.bin").write_bytes(DATA)
    result = kiv("pack", "-a", "ml-kem-768", "-m", "meta.json", "p.bin", "out.kiv", cwd=tmp_path)
    assert (result.returncode, result.stderr.decode()) == (1, f"kiv: meta.json: {message}\n")
    assert not (tmp_path / "out.kiv").exists()


@pytest.mark.parametrize("vector, message", [
    ("duplicate_member", "member 'encryption_params' given twice"),
    ("foreign_layout", "unknown member 'encryption_params.x'"),
])
def test_readers_keep_their_rules_only_pack_is_strict(kiv, tmp_path, vector, message):
    path = VECTORS / f"{vector}.kiv"
    assert kiv("verify", path).stdout.decode() == f"{path}: OK\n"
    payload = tmp_path / "payload.bin"
    assert kiv("unpack", path, payload).returncode == 0
    # The same metadata, taken out of the container, given to pack.
    data = path.read_bytes()
    m = int.from_bytes(data[8:12], "little")
    (tmp_path / "meta.json").write_bytes(data[12:12 + m])
    refused = kiv("pack", "-a", "ml-kem-768", "-m", "meta.json", "payload.bin", "again.kiv", cwd=tmp_path)
    assert (refused.returncode, refused.stderr.decode()) == (1, f"kiv: meta.json: {message}\n")
    assert not (tmp_path / "again.kiv").exists()
