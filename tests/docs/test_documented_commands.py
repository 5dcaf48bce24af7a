"""Every command the README and the site's pages show works on a fresh clone,
as written. The repository's HEAD is cloned into a temporary directory (with
its sibling ../shared reachable, as beside the tree) and the blocks of each
document run there, in order, as a reader would run them:

- each line of a ```sh block is a command;
- each `$ ` line of a ```console block is a command, and the lines after it
  are what it must print (standard output and standard error);
- consecutive ```python and ```pycon blocks run in one interpreter, the
  pycon ones as doctests;
- a ```c block under `<!-- file: NAME -->` is saved as NAME.

Commands run from the clone's root with bash, one shell per block, with HOME
in the temporary directory and a fresh virtualenv holding the wheel the test
command built first on PATH: what the README's installation gives a reader.
What a page installs on top (the audit's extra) comes from the package index,
through the pip cache of the user running the tests. Output that names a path
in the clone shows it under SHOWN_ROOT, where the pages say the source tree
is, since every reader's clone is somewhere else.

Commands that take minutes are not run here: SLOW names the step of
tests/run_all.sh that runs each one (or why none does). A few stand for the
set-up a reader does first; STAND_INS does that set-up with what the test
command has already built. Any other command shown is run, and one that runs
too long fails with a note to list it. The examples of the kiv page
(docs/cli/kiv.md) are run when that page is made, so they are not read here.
"""
import json
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
DOCUMENTS = ["README.md"] + sorted(str(p.relative_to(ROOT)) for p in (ROOT / "docs").glob("*.md"))
TIMEOUT = 120  # seconds for one block
SHOWN_ROOT = "/home/me/kiv_binary_format"  # the source tree, in output the pages show

SLOW = {
    "bash tests/run_all.sh": "the test command itself",
    "bash examples/run.sh": "step 'examples and recipes'",
    "bash docs/build.sh": "step 'documentation site', with the release build tree lent to it",
    "pip install .": "step 'Python tests ...': the sdist is installed once, a build from source",
    "cmake -S . -B build && cmake --build build": "steps 'C++ and C tests (release)' and 'plain CMake build'",
    "cmake -S . -B build && cmake --build build && ctest --test-dir build": "step 'C++ and C tests (release)'",
    "bash tools/build_wheels.sh": "step 'wheels and sdist (dist/)'",
    "bash fuzz/run.sh 60": "step 'fuzzers', which runs the same script for 30 seconds each",
    "bash fuzz/run.sh 600 fuzz_c_stream": "step 'fuzzers', which runs the same script for 30 seconds each",
    "bash bench/run.sh": "none: benchmarks of 1 GiB files, run by hand",
    "bash bench/run.sh c": "none: benchmarks, run by hand",
    "bash bench/run.sh python": "none: benchmarks of 1 GiB files, run by hand",
    "bash bench/run.sh cli": "none: benchmarks of 1 and 4 GiB files, run by hand",
    "bash bench/run.sh audit": "none: a benchmark of 100,000 files and a 1 GiB file, run by hand",
}
# The set-up a command stands for, done with what the test command built;
# None when the fixtures below have done it.
STAND_INS = {
    "pip install --no-index --find-links dist kiv_binary_format": None,  # the virtualenv holds the wheel
    'cmake --install build --prefix "$HOME/kiv"': 'cmake --install "$KIV_DOCS_BUILD" --prefix "$HOME/kiv" >/dev/null',
}

BLOCK = re.compile(r"^(?:<!-- file: (?P<file>\S+) -->\n)?```(?P<kind>[a-z]+)\n(?P<body>.*?)^```$", re.M | re.S)
RUNNABLE = {"sh", "console", "python", "pycon", "c"}
MARK = "@@kiv-docs-command@@"

PYTHON_SESSION = r'''
import doctest, json, sys
scope = {"__name__": "__main__"}
for kind, code in json.load(sys.stdin):
    if kind == "python":
        exec(compile(code, "<python block>", "exec"), scope)
    else:
        test = doctest.DocTestParser().get_doctest(code, scope, "pycon block", None, 0)
        runner = doctest.DocTestRunner(verbose=False)
        runner.run(test, clear_globs=False)
        if runner.failures:
            sys.exit(1)
'''


def blocks(document, root=ROOT):
    """(kind, body, file) of each runnable block of a document, in order."""
    text = (root / document).read_text(encoding="utf-8")
    return [(m["kind"], m["body"], m["file"]) for m in BLOCK.finditer(text) if m["kind"] in RUNNABLE]


def logical_lines(body):
    """The lines of a sh block, continuation lines joined, blank ones and comments dropped."""
    joined = re.sub(r"\\\n\s*", " ", body)
    return [line for line in joined.splitlines() if line.strip() and not line.lstrip().startswith("#")]


def command(line):
    """A command without its trailing comment, as the tables name it."""
    return re.sub(r"\s+#.*$", "", line).strip()


def console_commands(body):
    """[(command, expected output lines)] of a console block."""
    pairs = []
    for line in body.splitlines():
        if line.startswith("$ "):
            pairs.append((line[2:], []))
        elif pairs:
            pairs[-1][1].append(line)
        else:
            raise AssertionError(f"console block starts with output: {line!r}")
    return pairs


def shown_commands():
    """Every command of every document: {command: documents}."""
    shown = {}
    for document in DOCUMENTS:
        for kind, body, _ in blocks(document):
            lines = (logical_lines(body) if kind == "sh"
                     else [c for c, _ in console_commands(body)] if kind == "console" else [])
            for line in lines:
                shown.setdefault(command(line), []).append(document)
    return shown


def test_every_listed_command_is_still_shown():
    shown = shown_commands()
    stale = sorted(c for c in [*SLOW, *STAND_INS] if c not in shown)
    assert stale == [], "listed here but shown nowhere: remove them from SLOW or STAND_INS"


@pytest.fixture(scope="module")
def reader(tmp_path_factory, build):
    """(clone, environment): a fresh clone of HEAD and what a reader's shell has."""
    wheel = os.environ.get("KIV_DOCS_WHEEL")
    if not wheel:
        pytest.skip("no wheel given (tests/docs/run.sh BUILD WHEEL)")
    top = tmp_path_factory.mktemp("fresh")
    clone = top / ROOT.name
    head = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "HEAD"], capture_output=True, text=True,
                          check=True).stdout.strip()
    subprocess.run(["git", "clone", "-q", "--no-checkout", str(ROOT), str(clone)], check=True)
    subprocess.run(["git", "-C", str(clone), "checkout", "-q", head], check=True)
    if (ROOT.parent / "shared").is_dir():
        (top / "shared").symlink_to(ROOT.parent / "shared")

    venv = top / "venv"
    subprocess.run([sys.executable, "-m", "venv", str(venv)], check=True)
    subprocess.run([venv / "bin" / "pip", "install", "-q", "--no-deps", wheel], check=True)
    (top / "home").mkdir()
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PKG_CONFIG_PATH", "MANPATH")}
    # Packages the pages install are fetched once, not again in each fresh HOME.
    if "XDG_CACHE_HOME" not in env:
        env.setdefault("PIP_CACHE_DIR", str(Path.home() / ".cache" / "pip"))
    env.update(HOME=str(top / "home"), VIRTUAL_ENV=str(venv), PATH=f"{venv / 'bin'}:{os.environ['PATH']}",
               LC_ALL="C", KIV_DOCS_BUILD=str(build), PIP_DISABLE_PIP_VERSION_CHECK="1")
    return clone, env


def run(what, args, clone, env, stdin=None):
    try:
        return subprocess.run(args, cwd=clone, env=env, input=stdin, capture_output=True, text=True,
                              timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{what} ran over {TIMEOUT} s: if it is meant to, list its commands in SLOW with the "
                    "step of tests/run_all.sh that runs them")


def console_outputs(commands, clone, env):
    """Runs the commands in one bash; what each printed, standard error
    included, in order."""
    script = "exec 2>&1\n" + "".join(f"echo {MARK}\n{c}\n" for c in commands)
    printed = run(f"the console block of {commands}", ["bash", "-c", script], clone, env).stdout
    printed = printed.replace(str(clone), SHOWN_ROOT)
    return [part.rstrip("\n") for part in printed.split(f"{MARK}\n")[1:]]


def script_lines(body):
    """The lines of a sh block to run: stand-ins in place, slow commands left out."""
    out = []
    for line in logical_lines(body):
        if command(line) in SLOW:
            continue
        if command(line) in STAND_INS:
            if STAND_INS[command(line)]:
                out.append(STAND_INS[command(line)])
            continue
        out.append(line)
    return out


@pytest.mark.parametrize("document", [d for d in DOCUMENTS if blocks(d)])
def test_the_commands_shown_work_on_a_fresh_clone(document, reader):
    clone, env = reader
    pending_python = []

    def flush_python():
        if pending_python:
            result = run("the Python blocks", [str(Path(env["VIRTUAL_ENV"]) / "bin" / "python"), "-c",
                                               PYTHON_SESSION], clone, env, stdin=json.dumps(pending_python))
            assert result.returncode == 0, f"{document}: Python blocks failed:\n{result.stdout}{result.stderr}"
            pending_python.clear()

    for kind, body, file in blocks(document, clone):
        if kind in ("python", "pycon"):
            pending_python.append((kind, body))
            continue
        flush_python()
        if kind == "c":
            assert file, f"{document}: a c block needs <!-- file: NAME --> above it, to be built as shown"
            (clone / file).write_text(body, encoding="utf-8")
        elif kind == "sh":
            lines = script_lines(body)
            if lines:
                result = run(f"the sh block of {lines}", ["bash", "-e", "-c", "\n".join(lines)], clone, env)
                assert result.returncode == 0, f"{document}: {lines}:\n{result.stdout}{result.stderr}"
        else:
            pairs = [(c, out) for c, out in console_commands(body) if c not in SLOW]
            shown = [f"$ {c}\n" + "".join(f"{line}\n" for line in out) for c, out in pairs]
            outputs = console_outputs([c for c, _ in pairs], clone, env)
            got = [f"$ {c}\n" + (f"{out}\n" if out else "") for (c, _), out in zip(pairs, outputs)]
            assert got == shown, f"{document}: a console block prints other than it shows"
    flush_python()
