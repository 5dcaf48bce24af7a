#!/usr/bin/env python3
"""Runs every program the recipes page includes and keeps what it prints,
for the page to show under it (docs/ext/recipe_outputs.py):

    recipe_outputs.py --python PYTHON --examples BIN_DIR --out DIR

The programs are found on the page itself (docs/recipes.md: each
literalinclude of examples/NAME.py or examples/NAME.c), so a recipe added or
rewritten there is run as it is. A Python recipe runs with PYTHON (which has
the module and examples/requirements.txt), a C one is the program built in
BIN_DIR. Each runs in a scratch directory of its own, with no arguments but
those RUNS gives; DIR/NAME.txt receives standard output and standard error
as the commands printed them, each command under a "$ " line when there are
several. A program that fails stops the build: the page never shows an
output that was not printed. Standard library only.
"""
from __future__ import annotations

import argparse
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGE = ROOT / "docs" / "recipes.md"
INCLUDE = re.compile(r"^```\{literalinclude\} \.\./examples/(?P<name>[A-Za-z0-9_]+)\.(?P<ext>py|c)$", re.M)
# Programs that need arguments: the commands a reader would type, in order,
# with what they need made first ("setup", run by the shell).
RUNS = {
    "stream_file": {"setup": "head -c 3000000 /dev/zero > payload.bin",
                    "commands": ["stream_file pack payload.bin payload.kiv",
                                 "stream_file unpack payload.kiv payload.out"]},
}
SCRATCH = "/tmp/recipe"  # what a scratch directory is shown as


def recipes(page: pathlib.Path = PAGE) -> list[tuple[str, str]]:
    """(name, "py" or "c") of each program the page includes, in order."""
    return [(m["name"], m["ext"]) for m in INCLUDE.finditer(page.read_text(encoding="utf-8"))]


def run(argv: list[str], cwd: pathlib.Path, env: dict) -> str:
    result = subprocess.run(argv, cwd=cwd, env=env, capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise SystemExit(f"{shlex.join(argv)} exited with {result.returncode}:\n{result.stdout}{result.stderr}")
    return result.stdout + result.stderr


def output(name: str, ext: str, python: str, examples: pathlib.Path) -> str:
    with tempfile.TemporaryDirectory(prefix="kiv-recipe-") as scratch:
        cwd = pathlib.Path(scratch)
        env = dict(os.environ, TMPDIR=scratch, LC_ALL="C.UTF-8")
        if ext == "py":
            text = run([python, str(ROOT / "examples" / f"{name}.py")], cwd, env)
        elif name in RUNS:
            run(["bash", "-c", RUNS[name]["setup"]], cwd, env)
            text = ""
            for command in RUNS[name]["commands"]:
                words = shlex.split(command)
                text += f"$ {command}\n" + run([str(examples / words[0]), *words[1:]], cwd, env)
        else:
            text = run([str(examples / name)], cwd, env)
        return text.replace(os.path.realpath(scratch), SCRATCH).replace(scratch, SCRATCH)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--python", required=True)
    parser.add_argument("--examples", required=True, type=pathlib.Path, help="where the C examples are built")
    parser.add_argument("--out", required=True, type=pathlib.Path)
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    examples = args.examples.resolve()
    for name, ext in recipes():
        (args.out / f"{name}.txt").write_text(output(name, ext, args.python, examples), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
