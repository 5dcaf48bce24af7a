"""The man page kiv(1): it renders cleanly with man, says everything the
program's help says, and lands where man looks for it."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest


def render(page: Path, env=None) -> subprocess.CompletedProcess:
    return subprocess.run(["man", "--warnings", "-l", str(page)], capture_output=True, text=True,
                          env=dict(os.environ, MANWIDTH="100", LC_ALL="C.UTF-8", **(env or {})))


def plain(text: str) -> str:
    """Rendered text with its line breaks and indents as single spaces."""
    return " ".join(text.split())


def test_renders_without_warnings(build):
    result = render(build / "docs" / "kiv.1")
    assert result.returncode == 0 and result.stderr == ""
    assert result.stdout.startswith("KIV(1)")
    assert "NAME\n       kiv - inspect, verify, pack and unpack container files" in result.stdout


def test_every_command_and_option_of_the_help_is_in_it(build, commands):
    text = plain(render(build / "docs" / "kiv.1").stdout)
    for command in commands:
        for usage in command.usage:
            assert usage in text
        for option in command.options:
            term = ", ".join(n for n in (option.short, option.long) if n)
            assert term in text, f"kiv {command.name}: {term}"
            assert plain(option.help) in text


def test_the_examples_show_real_output(build):
    text = render(build / "docs" / "kiv.1").stdout
    assert "$ kiv verify message.kiv flipped.kiv cut.kiv; echo \"exit status $?\"" in text
    assert "flipped.kiv: Checksum validation failed" in text
    assert "exit status 1" in text


def test_install_puts_the_page_and_completion_where_they_are_looked_for(build, tmp_path):
    subprocess.run(["cmake", "--install", str(build), "--prefix", str(tmp_path)], check=True, capture_output=True)
    page = tmp_path / "share" / "man" / "man1" / "kiv.1"
    assert page.read_bytes() == (build / "docs" / "kiv.1").read_bytes()
    completion = tmp_path / "share" / "bash-completion" / "completions" / "kiv"
    assert completion.read_bytes() == (build / "docs" / "kiv.bash").read_bytes()
    # man finds the page from the bin/ on PATH, as it does in a virtualenv.
    env = {k: v for k, v in os.environ.items() if k != "MANPATH"}
    env["PATH"] = f"{tmp_path / 'bin'}:/usr/bin:/bin"
    found = subprocess.run(["man", "-w", "kiv"], capture_output=True, text=True, env=env)
    assert found.stdout.strip() == str(page)


@pytest.mark.skipif(not os.environ.get("KIV_DOCS_WHEEL"), reason="no wheel given (tests/docs/run.sh BUILD WHEEL)")
def test_man_kiv_works_in_a_virtualenv_with_the_wheel(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", str(venv)], check=True)
    subprocess.run([venv / "bin" / "pip", "install", "-q", "--no-deps", os.environ["KIV_DOCS_WHEEL"]], check=True)
    env = {k: v for k, v in os.environ.items() if k != "MANPATH"}
    env.update(PATH=f"{venv / 'bin'}:/usr/bin:/bin", MANWIDTH="100", LC_ALL="C.UTF-8")
    found = subprocess.run(["man", "-w", "kiv"], capture_output=True, text=True, env=env)
    assert found.stdout.strip() == str(venv / "share" / "man" / "man1" / "kiv.1")
    shown = subprocess.run(["man", "kiv"], capture_output=True, text=True, env=env)
    assert shown.returncode == 0 and "kiv pack --algorithm NAME" in shown.stdout
    assert shutil.which("kiv", path=env["PATH"]) == str(venv / "bin" / "kiv")
