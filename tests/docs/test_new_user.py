"""A new user's path, from a fresh clone of HEAD: the README's install block
in its order, then `man kiv`, Tab completion from the pip install turned on
as the install page says, `kiv help pack`, `kiv -V` and `kiv-audit
--version`, each run as written.

The install block's slow commands stand for what the test command built
before: the wheel it was given is what `bash tools/build_wheels.sh` leaves
in dist/, and the CMake build tree docs/build.sh used is the one `cmake
--install` installs from. `pip install .` is a build from source, which the
Python tests' step runs. The pip install from dist/ runs as written, into an
empty virtualenv, so it fails if the block runs it before dist/ exists.
"""
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest
from conftest import ROOT
from test_documented_commands import blocks, command, logical_lines

STAND_INS = {
    "pip install .": None,
    "bash tools/build_wheels.sh": 'mkdir -p dist && cp "$KIV_DOCS_WHEEL" dist/',
    "cmake -S . -B build && cmake --build build": None,
    'cmake --install build --prefix "$HOME/kiv"': 'cmake --install "$KIV_DOCS_BUILD" --prefix "$HOME/kiv" >/dev/null',
}
BASH_COMPLETION = Path("/usr/share/bash-completion/bash_completion")


@pytest.fixture(scope="module")
def newcomer(tmp_path_factory, build):
    """(clone, environment) after the README's install block ran in a fresh
    clone, in a shell whose virtualenv started empty."""
    wheel = os.environ.get("KIV_DOCS_WHEEL")
    if not wheel:
        pytest.skip("no wheel given (tests/docs/run.sh BUILD WHEEL)")
    top = tmp_path_factory.mktemp("newcomer")
    clone = top / ROOT.name
    head = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "HEAD"], capture_output=True, text=True,
                          check=True).stdout.strip()
    subprocess.run(["git", "clone", "-q", "--no-checkout", str(ROOT), str(clone)], check=True)
    subprocess.run(["git", "-C", str(clone), "checkout", "-q", head], check=True)
    venv = top / "venv"
    subprocess.run([sys.executable, "-m", "venv", str(venv)], check=True)
    (top / "home").mkdir()
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "PKG_CONFIG_PATH", "MANPATH", "XDG_DATA_DIRS")}
    env.update(HOME=str(top / "home"), VIRTUAL_ENV=str(venv), PATH=f"{venv / 'bin'}:/usr/bin:/bin",
               LC_ALL="C.UTF-8", KIV_DOCS_BUILD=str(build), KIV_DOCS_WHEEL=wheel,
               PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_INDEX="1")

    install = next(body for kind, body, _ in blocks("README.md", clone)
                   if kind == "sh" and "pip install" in body)
    lines = [STAND_INS.get(command(line), line) for line in logical_lines(install)
             if command(line) not in STAND_INS or STAND_INS[command(line)]]
    assert any(line.startswith("pip install --no-index --find-links dist") for line in lines)
    result = subprocess.run(["bash", "-e", "-c", "\n".join(lines)], cwd=clone, env=env, capture_output=True,
                            text=True, timeout=300)
    assert result.returncode == 0, f"README's install block: {lines}\n{result.stdout}{result.stderr}"
    return clone, env


def shell(script, clone, env):
    return subprocess.run(["bash", "-c", script], cwd=clone, env=env, capture_output=True, text=True, timeout=60)


def test_man_kiv(newcomer):
    clone, env = newcomer
    result = shell("man kiv", clone, dict(env, MANWIDTH="100"))
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("KIV(1)")


def completion_setup(clone, marker):
    """The install page's line that turns completion on for one kind of
    install, found by the folder it names."""
    [line] = [line for kind, body, _ in blocks("docs/install.md", clone) if kind == "sh"
              for line in logical_lines(body) if marker in line]
    return line


def tab(words, setup, clone, env):
    """(what Tab offers for the last word, the file the completion was loaded
    from) in a shell with bash-completion, after `setup`."""
    if not BASH_COMPLETION.exists():
        pytest.fail("bash-completion is not installed (tests/docs/run.sh installs it)")
    # What bash does at the first Tab after a command without a completion:
    # bash-completion's default function loads it.
    script = f"""
source {BASH_COMPLETION}
{setup}
default="$(complete -p -D)"; default="${{default#*-F }}"; default="${{default%% *}}"
"$default" {words[0]}
spec="$(complete -p {words[0]})"; function="${{spec#*-F }}"; function="${{function%% *}}"
COMP_WORDS=({" ".join(words)}); COMP_CWORD={len(words) - 1}
"$function" {words[0]} {words[-1]} {words[-2]}
printf '%s\\n' "${{COMPREPLY[@]}}"
shopt -s extdebug; declare -F "$function"
"""
    result = shell(script, clone, env)
    assert result.returncode == 0, result.stderr
    *offered, where = result.stdout.splitlines()
    return offered, Path(where.split(" ", 2)[2])


@pytest.mark.parametrize("words, offered", [
    (("kiv", "pa"), "pack"),
    (("kiv-audit", "--sch"), "--scheduler"),
])
def test_tab_completion_from_the_pip_install(newcomer, words, offered):
    clone, env = newcomer
    shown, loaded = tab(words, completion_setup(clone, "$VIRTUAL_ENV/share"), clone, env)
    assert shown == [offered]
    assert loaded == Path(env["VIRTUAL_ENV"]) / "share" / "bash-completion" / "completions" / words[0]


def test_tab_completion_from_the_cmake_install(newcomer):
    clone, env = newcomer
    shown, loaded = tab(("kiv", "pa"), completion_setup(clone, "$HOME/kiv/share"), clone, env)
    assert shown == ["pack"]
    assert loaded == Path(env["HOME"]) / "kiv" / "share" / "bash-completion" / "completions" / "kiv"


def test_tab_completion_from_a_user_install(newcomer, tmp_path):
    # The install page: a user install needs nothing more.
    clone, env = newcomer
    env = dict(env, HOME=str(tmp_path), PATH="/usr/bin:/bin")
    # The interpreter the test's virtualenv was made from: --user has no
    # meaning inside a virtualenv.
    python = Path(sys.base_prefix) / "bin" / "python3"
    subprocess.run([python, "-m", "pip", "install", "-q", "--user", "--no-deps", "--no-warn-script-location",
                    env["KIV_DOCS_WHEEL"]], env={k: v for k, v in env.items() if k != "VIRTUAL_ENV"}, check=True,
                   capture_output=True)
    shown, loaded = tab(("kiv-audit", "--sch"), "", clone, env)
    assert shown == ["--scheduler"]
    assert loaded == tmp_path / ".local" / "share" / "bash-completion" / "completions" / "kiv-audit"


def version():
    return re.search(r"project\([^)]*\bVERSION\s+([0-9][0-9.]*)", (ROOT / "CMakeLists.txt").read_text()).group(1)


def test_kiv_help_pack_is_kiv_pack_help(newcomer):
    clone, env = newcomer
    helped, asked = shell("kiv help pack", clone, env), shell("kiv pack --help", clone, env)
    assert (helped.returncode, helped.stdout, helped.stderr) == (0, asked.stdout, "")
    assert helped.stdout.startswith("Usage: kiv pack")


def test_kiv_dash_v_is_kiv_version(newcomer):
    clone, env = newcomer
    short, long = shell("kiv -V", clone, env), shell("kiv --version", clone, env)
    assert (short.returncode, short.stdout, short.stderr) == (0, long.stdout, "")
    assert version() in short.stdout


def test_kiv_audit_version_needs_no_source(newcomer):
    clone, env = newcomer
    result = shell("kiv-audit --version", clone, env)
    assert (result.returncode, result.stderr) == (0, "")
    assert version() in result.stdout
