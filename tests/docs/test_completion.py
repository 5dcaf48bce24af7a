"""The bash completions of kiv and kiv-audit, driven the way bash drives
them: the script is sourced in a bash session, the function `complete`
registered for the command is called with the words of a command line, and
what it offers is read back."""
import json
import subprocess

import pytest
from conftest import ROOT

# The words are split as bash splits them (COMP_WORDBREAKS: "=" and ":" are
# words of their own).
DRIVER = r'''
source "$1"; shift
spec="$(complete -p "$1")"
function="${spec#*-F }"; function="${function%% *}"
COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
"$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
'''
AUDIT_COMPLETION = ROOT / "build" / "docs" / "generated" / "kiv-audit.bash"


def driven(script, tmp_path):
    """complete("kiv", "pack", "--fl") -> what Tab offers for the last word,
    in a directory holding a.kiv, b.kiv and notes.txt."""
    for name in ("a.kiv", "b.kiv", "notes.txt"):
        (tmp_path / name).write_bytes(b"")

    def run(*words):
        result = subprocess.run(["bash", "--norc", "-c", DRIVER, "driver", str(script), *words],
                                capture_output=True, text=True, cwd=tmp_path, check=True)
        assert result.stderr == ""
        return sorted(filter(None, result.stdout.split("\n")))
    return run


@pytest.fixture
def complete(build, tmp_path):
    return driven(build / "docs" / "kiv.bash", tmp_path)


@pytest.fixture
def complete_audit(tmp_path):
    if not AUDIT_COMPLETION.exists():
        pytest.fail(f"no {AUDIT_COMPLETION}: run 'bash docs/build.sh' first")
    return driven(AUDIT_COMPLETION, tmp_path)


def test_registered_for_kiv(build):
    spec = subprocess.run(["bash", "--norc", "-c", f'source "{build / "docs" / "kiv.bash"}"; complete -p kiv'],
                          capture_output=True, text=True, check=True).stdout
    assert spec.strip() == "complete -F _kiv kiv"


def test_commands_are_those_of_the_program(complete, commands):
    assert complete("kiv", "") == sorted([c.name for c in commands] + ["--help", "--version"])


@pytest.mark.parametrize("words, offered", [
    (("kiv", "pa"), ["pack"]),
    (("kiv", "verify", "-"), ["--help", "--max-metadata", "--quiet", "-h", "-q"]),
    (("kiv", "inspect", "--j"), ["--json"]),
    (("kiv", "pack", "--a"), ["--algorithm"]),
    (("kiv", "pack", "--algorithm", "ml-kem-7"), ["ml-kem-768"]),
    (("kiv", "pack", "-a", "hqc"), ["hqc-128", "hqc-192", "hqc-256"]),
    (("kiv", "pack", "--algorithm", "=", "ml-dsa-6"), ["ml-dsa-65"]),  # --algorithm=ml-dsa-6
    (("kiv", "pack", "--flag", "add"), ["additional-auth"]),
    (("kiv", "pack", "-f", "", ), ["additional-auth", "compression", "experimental", "streaming"]),
    (("kiv", "pack", "--iv", ""), []),  # a hexadecimal value: nothing to offer
    (("kiv", "pack", "--metadata", "n"), ["notes.txt"]),
    (("kiv", "inspect", ""), ["a.kiv", "b.kiv", "notes.txt"]),
    (("kiv", "unpack", "a.kiv", "b"), ["b.kiv"]),
    (("kiv", "no-such-command", ""), []),
])
def test_offers(complete, words, offered):
    assert complete(*words) == offered


def test_algorithm_names_are_the_registry(complete, kiv):
    listed = subprocess.run([kiv, "algorithms", "--json"], capture_output=True, text=True, check=True).stdout
    registry = [json.loads(line)["short_name"] for line in listed.splitlines()]
    offered = complete("kiv", "pack", "--algorithm", "")
    assert offered == sorted(registry)
    assert "ml-kem-768" in offered and len(offered) == 47


def test_every_option_of_the_help_is_offered(complete, commands):
    for command in commands:
        offered = complete("kiv", command.name, "-")
        assert offered == sorted(n for o in command.options for n in (o.short, o.long) if n)


@pytest.mark.parametrize("words, offered", [
    (("kiv-audit", "--sch"), ["--scheduler"]),
    (("kiv-audit", "--scheduler", ""), ["tcp://", "tls://"]),
    (("kiv-audit", "--scheduler", "=", "t"), ["tcp://", "tls://"]),  # --scheduler=t
    (("kiv-audit", "--scheduler", "tcp", ":", "//"), []),  # the host: nothing to offer
    (("kiv-audit", "--out", "n"), ["notes.txt"]),
    (("kiv-audit", "--cbom", ""), ["a.kiv", "b.kiv", "notes.txt"]),
    (("kiv-audit", "--workers", ""), []),
    (("kiv-audit", "--json", "a"), ["a.kiv"]),  # a SOURCE
    (("kiv-audit", "s3", ":", "//"), []),
])
def test_audit_offers(complete_audit, words, offered):
    assert complete_audit(*words) == offered


def test_every_option_of_the_audit_help_is_offered(complete_audit, man_pages):
    [command] = man_pages["kiv-audit"][1]
    expected = sorted(n for o in command.options if o.long.startswith("-") for n in (o.short, o.long) if n)
    assert "--scheduler" in expected
    assert complete_audit("kiv-audit", "-") == expected
