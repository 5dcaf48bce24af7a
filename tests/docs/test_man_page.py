"""The man pages kiv(1) and kiv-audit(1): they render cleanly with man, say
everything the commands' help says, and land where man looks for them."""
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

import argparse_help
import pytest
from conftest import ROOT

SUMMARIES = {"kiv": "inspect, verify, pack and unpack container files",
             "kiv-audit": "verify a store of containers and report what protects them"}


def render(page: Path, env=None) -> subprocess.CompletedProcess:
    return subprocess.run(["man", "--warnings", "-l", str(page)], capture_output=True, text=True,
                          env={**os.environ, "MANWIDTH": "100", "LC_ALL": "C.UTF-8", **(env or {})})


def plain(text: str) -> str:
    """Rendered text with its line breaks and indents as single spaces."""
    return " ".join(text.split())


@pytest.mark.parametrize("name", SUMMARIES)
@pytest.mark.parametrize("width", ["80", "100"])
def test_renders_without_warnings(man_pages, name, width):
    result = render(man_pages[name][0], env={"MANWIDTH": width})
    assert result.returncode == 0 and result.stderr == ""
    assert result.stdout.startswith(f"{name.upper()}(1)")
    assert f"NAME\n       {name} - {SUMMARIES[name]}" in result.stdout


@pytest.mark.parametrize("name", SUMMARIES)
def test_every_command_and_option_of_the_help_is_in_it(man_pages, name):
    page, commands = man_pages[name]
    text = plain(render(page).stdout)
    for command in commands:
        for usage in command.usage:
            assert plain(usage) in text
        for option in command.options:
            term = ", ".join(n for n in (option.short, option.long) if n)
            assert term in text, f"{command.name}: {term}"
            assert plain(option.help) in text


def test_the_examples_show_real_output(build):
    text = render(build / "docs" / "kiv.1").stdout
    assert "$ kiv verify message.kiv flipped.kiv cut.kiv; echo \"exit status $?\"" in text
    assert "flipped.kiv: Checksum validation failed" in text
    assert "exit status 1" in text


def test_the_inventory_table_reads_row_by_row(man_pages):
    # A Markdown table goes through tbl: each column's name and type on its row.
    lines = render(man_pages["kiv-audit"][0]).stdout.splitlines()
    assert any(line.split() == ["Column", "Type", "Holds"] for line in lines)
    assert any(line.split()[:3] == ["custom_keys", "list", "of"] for line in lines)
    assert any(line.split()[:2] == ["size", "int64"] for line in lines)


def test_install_puts_the_page_and_completion_where_they_are_looked_for(build, tmp_path):
    subprocess.run(["cmake", "--install", str(build), "--prefix", str(tmp_path)], check=True, capture_output=True)
    page = tmp_path / "share" / "man" / "man1" / "kiv.1"
    assert page.read_bytes() == (build / "docs" / "kiv.1").read_bytes()
    completion = tmp_path / "share" / "bash-completion" / "completions" / "kiv"
    assert completion.read_bytes() == (build / "docs" / "kiv.bash").read_bytes()
    # kiv-audit is a Python package: only the wheel installs it, and its page.
    assert not (tmp_path / "share" / "man" / "man1" / "kiv-audit.1").exists()
    # man finds the page from the bin/ on PATH, as it does in a virtualenv.
    env = {k: v for k, v in os.environ.items() if k != "MANPATH"}
    env["PATH"] = f"{tmp_path / 'bin'}:/usr/bin:/bin"
    found = subprocess.run(["man", "-w", "kiv"], capture_output=True, text=True, env=env)
    assert found.stdout.strip() == str(page)


@pytest.fixture(scope="module")
def wheel_venv(tmp_path_factory):
    """(virtualenv, environment) with the wheel installed alone: none of the
    audit's dependencies."""
    if not os.environ.get("KIV_DOCS_WHEEL"):
        pytest.skip("no wheel given (tests/docs/run.sh BUILD WHEEL)")
    venv = tmp_path_factory.mktemp("wheel") / "venv"
    subprocess.run([sys.executable, "-m", "venv", str(venv)], check=True)
    subprocess.run([venv / "bin" / "pip", "install", "-q", "--no-deps", os.environ["KIV_DOCS_WHEEL"]], check=True)
    env = {k: v for k, v in os.environ.items() if k not in ("MANPATH", "PYTHONPATH")}
    env.update(PATH=f"{venv / 'bin'}:/usr/bin:/bin", MANWIDTH="100", LC_ALL="C.UTF-8")
    return venv, env


@pytest.mark.parametrize("name, shown", [("kiv", "kiv pack --algorithm NAME"),
                                         ("kiv-audit", "[--scheduler ADDRESS]")])
def test_man_works_in_a_virtualenv_with_the_wheel(wheel_venv, man_pages, name, shown):
    venv, env = wheel_venv
    found = subprocess.run(["man", "-w", name], capture_output=True, text=True, env=env)
    assert found.stdout.strip() == str(venv / "share" / "man" / "man1" / f"{name}.1")
    shown_page = subprocess.run(["man", name], capture_output=True, text=True, env=env)
    assert shown_page.returncode == 0 and shown in shown_page.stdout
    assert shutil.which(name, path=env["PATH"]) == str(venv / "bin" / name)
    if name == "kiv-audit":
        # Made at the wheel's build from the same source and help as the site's.
        assert Path(found.stdout.strip()).read_bytes() == man_pages[name][0].read_bytes()


def test_kiv_audit_help_works_without_its_dependencies(wheel_venv, man_pages):
    venv, env = wheel_venv
    missing = subprocess.run([venv / "bin" / "python", "-c", "import dask"], capture_output=True, env=env)
    assert missing.returncode != 0, "the virtualenv should hold the wheel alone"
    result = subprocess.run(["kiv-audit", "--help"], capture_output=True, text=True,
                            env=dict(env, COLUMNS=str(argparse_help.WIDTH)))
    assert (result.returncode, result.stderr) == (0, "")
    # What the installed command says is what its man page was made from.
    assert argparse_help.parse("kiv-audit", result.stdout) == man_pages["kiv-audit"][1][0]


def test_kiv_audit_examples_are_accepted_by_its_parser(monkeypatch):
    # The examples name stores no test has (a bucket, a cluster), so they are
    # not run; each must still be a command line the program accepts. Its
    # parser, from the source tree, needs nothing beyond the standard library.
    monkeypatch.syspath_prepend(str(ROOT / "src"))
    from kiv_audit.cli import PROG, parser

    source = (ROOT / "docs" / "cli" / "kiv-audit.md").read_text(encoding="utf-8")
    examples = re.findall(r"^`(kiv-audit [^`]+)`\n: ", source.partition("## Examples")[2], flags=re.M)
    assert len(examples) >= 3
    for example in examples:
        words = shlex.split(example)
        assert words[0] == PROG
        parser().parse_args(words[1:])


@pytest.mark.parametrize("name, other", [("kiv", "kiv-audit(1)"), ("kiv-audit", "kiv(1)")])
def test_see_also_names_the_other_page(man_pages, name, other):
    text = render(man_pages[name][0]).stdout
    assert "\nSEE ALSO\n" in text
    see_also = plain(text.partition("\nSEE ALSO\n")[2])
    assert see_also.startswith(other)
