"""What a Python command whose options are an argparse parser says about
itself: the usage, description and options of `python -m MODULE --help`,
read as kiv_help reads the kiv program, into the same records.

kiv-audit is such a command. Its help is read from the package in the
source tree (src/MODULE), which imports nothing beyond the standard library
until it runs: the man page is made at build time, where the package's own
dependencies (Dask, pyarrow) are absent.
Standard library only.
"""
from __future__ import annotations

import os
import pathlib
import re
import subprocess
import sys

from kiv_help import Command, Option

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
SOURCE_PACKAGES = ROOT / "src"
# argparse wraps its help to the terminal's width: a fixed one makes the
# same text wherever the pages are made, and fits a man page's code block.
WIDTH = 78

# "  --out inventory.parquet   write one row ..." or "  -h, --help   show ...":
# the invocation, then two spaces or more and the help (or the help on the
# lines below, further in).
ITEM = re.compile(r"^  (?P<invocation>\S.*?)(?: {2,}(?P<help>\S.*))?$")
# "--scheduler ADDRESS" or "-h" or "SOURCE"
NAME = re.compile(r"^(?P<name>-{1,2}[A-Za-z0-9][A-Za-z0-9-]*|[A-Za-z][A-Za-z0-9_.-]*)(?: (?P<argument>\S+))?$")


def run(module: str, *args: str) -> str:
    env = dict(os.environ, COLUMNS=str(WIDTH), NO_COLOR="1", PYTHON_COLORS="0",
               PYTHONPATH=os.pathsep.join(filter(None, [str(SOURCE_PACKAGES), os.environ.get("PYTHONPATH")])))
    result = subprocess.run([sys.executable, "-m", module, *args], capture_output=True, text=True, env=env,
                            check=False, timeout=30)
    if result.returncode != 0:
        raise SystemExit(f"python -m {module} {' '.join(args)} exited with {result.returncode}: "
                         f"{result.stderr.strip()}")
    return result.stdout


def version() -> str:
    """The project's version, written once in the project() line of CMakeLists.txt."""
    match = re.search(r"project\([^)]*\bVERSION\s+([0-9][0-9.]*)", (ROOT / "CMakeLists.txt").read_text())
    if not match:
        raise SystemExit("CMakeLists.txt: no VERSION in project()")
    return match.group(1)


def option(invocation: str, help_text: str) -> Option:
    """An item of the help: "-h, --help", "--out inventory.parquet", "SOURCE"."""
    names = [NAME.match(part) for part in invocation.split(", ")]
    if not all(names):
        raise SystemExit(f"cannot read the option {invocation!r} of the help")
    short = next((n["name"] for n in names if re.fullmatch(r"-[A-Za-z0-9]", n["name"])), None)
    long = next((n["name"] for n in names if n["name"] != short), short or "")
    return Option(short if long != short else None, long, names[-1]["argument"], help_text)


def parse(name: str, text: str) -> Command:
    """The help of `name` (argparse's layout) as a Command."""
    lines = text.rstrip("\n").split("\n")
    prefix = f"usage: {name} "
    if not lines[0].startswith(prefix):
        raise SystemExit(f"{name} --help does not start with {prefix!r}")
    indent = len("usage: ")
    usage = [lines[0][indent:]]
    i = 1
    while i < len(lines) and lines[i].strip():
        usage.append(lines[i][indent:])
        i += 1

    paragraphs: list[list[str]] = []
    options: list[Option] = []
    in_section = False  # under "options:" or "positional arguments:"
    for line in lines[i:]:
        if not line.strip():
            in_section = False
            paragraphs.append([])
        elif re.fullmatch(r"[a-z][a-z ]*:", line):
            in_section = True
        elif in_section and (item := ITEM.match(line)) and not line.startswith("   "):
            options.append(option(item["invocation"], item["help"] or ""))
        elif in_section and options:
            options[-1].help = (options[-1].help + " " + line.strip()).strip()
        else:
            if not paragraphs:
                paragraphs.append([])
            paragraphs[-1].append(line.strip())
    texts = [" ".join(p) for p in paragraphs if p]
    return Command(name, usage, texts[0] if texts else "", options, texts[1:])


def commands(module: str, name: str) -> list[Command]:
    """The command `name`, run as `python -m module`, as the one Command of its program."""
    return [parse(name, run(module, "--help"))]
