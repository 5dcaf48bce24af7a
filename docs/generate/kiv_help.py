"""What the kiv program says about itself: its commands (from `kiv --help`)
and, for each, the usage lines, description and options of `kiv COMMAND
--help`, which the program prints from each command's option table.

The man page, the site's kiv page and the bash completion are all made from
this, so a new command or option needs no change to their generators.
Standard library only: it runs at build time, where Sphinx may be absent.
"""
from __future__ import annotations

import dataclasses
import re
import subprocess

# "  kiv inspect [--json] FILE...   what containers hold" in `kiv --help`.
COMMAND_LINE = re.compile(r"^  kiv ([a-z][a-z-]*)\b")
# "  -a, --algorithm NAME   the algorithm, ..." or "      --iv HEX   ...".
OPTION_LINE = re.compile(r"^ +(?:(-[A-Za-z0-9]), )?(--[a-z][a-z-]*)(?:[ =]([A-Z][A-Z0-9._-]*))? {2,}(\S.*)$")


@dataclasses.dataclass
class Option:
    short: str | None  # "-a"
    long: str          # "--algorithm"
    argument: str | None  # "NAME", None for a switch
    help: str          # the help text, joined into one line


@dataclasses.dataclass
class Command:
    name: str
    usage: list[str]        # "kiv pack --algorithm NAME ...", one per usage line
    description: str        # the paragraph under the usage lines
    options: list[Option]
    notes: list[str]        # any further paragraphs of the help


def run(kiv: str, *args: str) -> str:
    result = subprocess.run([kiv, *args], capture_output=True, text=True, check=False, timeout=30)
    if result.returncode != 0:
        raise SystemExit(f"{kiv} {' '.join(args)} exited with {result.returncode}: {result.stderr.strip()}")
    return result.stdout


def command_names(kiv: str) -> list[str]:
    names: list[str] = []
    for line in run(kiv, "--help").splitlines():
        match = COMMAND_LINE.match(line)
        if match and match.group(1) not in names:
            names.append(match.group(1))
    if not names:
        raise SystemExit(f"{kiv} --help lists no commands")
    return names


def version(kiv: str) -> str:
    """'2.0.2' from 'kiv 2.0.2 (container format 1)'."""
    words = run(kiv, "--version").split()
    return words[1]


def parse_command(name: str, text: str) -> Command:
    lines = text.rstrip("\n").split("\n")
    if not lines or not lines[0].startswith("Usage: "):
        raise SystemExit(f"kiv {name} --help does not start with 'Usage: '")
    usage = [lines[0][len("Usage: "):].strip()]
    i = 1
    while i < len(lines) and lines[i].startswith(" ") and lines[i].strip().startswith("kiv "):
        usage.append(lines[i].strip())
        i += 1
    paragraphs: list[list[str]] = [[]]
    options: list[Option] = []
    in_options = False  # a deeper-indented line continues the option above it
    for line in lines[i:]:
        match = OPTION_LINE.match(line)
        if match:
            short, long, argument, help_text = match.groups()
            options.append(Option(short, long, argument, help_text.strip()))
            in_options = True
        elif in_options and line.startswith("    ") and line.strip():
            options[-1].help += " " + line.strip()
        elif not line.strip():
            in_options = False
            if paragraphs[-1]:
                paragraphs.append([])
        else:
            paragraphs[-1].append(line.strip())
    texts = [" ".join(p) for p in paragraphs if p]
    return Command(name, usage, texts[0] if texts else "", options, texts[1:])


def commands(kiv: str) -> list[Command]:
    return [parse_command(name, run(kiv, name, "--help")) for name in command_names(kiv)]
