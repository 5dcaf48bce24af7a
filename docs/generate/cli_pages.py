#!/usr/bin/env python3
"""Makes the kiv program's documentation from one source: the site's page
(Markdown, for Sphinx) and the man page kiv(1) (roff).

    cli_pages.py --kiv PATH [--source docs/cli/kiv.md] [--markdown OUT.md] [--man OUT.1]

The source (docs/cli/kiv.md) holds the prose. Each command's usage,
description and options come from the built program (kiv_help.py), where
the source says `<!-- generated: synopsis -->` and `<!-- generated: commands
-->`. The console blocks of its Examples are run, in a scratch directory
prepared by its `<!-- setup: ... -->` lines, with the built kiv first on PATH,
and their output is written in: the examples shown are what the program does.

Standard library only: CMake runs it at build time to make the man page.
"""
from __future__ import annotations

import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import kiv_help  # noqa: E402
import roff  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
SOURCE = HERE.parent / "cli" / "kiv.md"
VECTORS = ROOT / "tests" / "vectors"

COMMENT = re.compile(r"<!--.*?-->\n?", re.S)
SETUP = re.compile(r"^<!-- setup: (.*) -->$", re.M)
MARKER = re.compile(r"^<!-- generated: ([a-z]+) -->$", re.M)
CONSOLE = re.compile(r"^```console\n(.*?)^```$", re.S | re.M)


def option_term(option: kiv_help.Option) -> str:
    names = ", ".join(f"`{n}`" for n in (option.short, option.long) if n)
    return names + (f" *{option.argument}*" if option.argument else "")


def command_section(command: kiv_help.Command, prose: str) -> str:
    parts = [f"### kiv {command.name}", "```text\n" + "\n".join(command.usage) + "\n```", command.description]
    parts += [f"{option_term(o)}\n: {o.help}" for o in command.options]
    parts += command.notes
    if prose.strip():
        parts.append(prose.strip())
    return "\n\n".join(parts)


def split_command_prose(section: str, names: list[str]) -> tuple[str, dict[str, str]]:
    """The Commands section's own text, and the text of each `### NAME`."""
    pieces = re.split(r"^### ([a-z][a-z-]*)\n", section, flags=re.M)
    prose = dict(zip(pieces[1::2], pieces[2::2]))
    unknown = sorted(set(prose) - set(names))
    if unknown:
        raise SystemExit(f"{SOURCE.name}: no such command: {', '.join(unknown)} (kiv --help lists {', '.join(names)})")
    return pieces[0], prose


def run_examples(text: str, kiv: str) -> str:
    """Fills each console block with the output of its `$ ` commands."""
    setup = SETUP.findall(text)
    with tempfile.TemporaryDirectory() as scratch:
        env = dict(os.environ, PATH=f"{pathlib.Path(kiv).resolve().parent}{os.pathsep}{os.environ['PATH']}",
                   KIV_VECTORS=str(VECTORS), LC_ALL="C")
        for line in setup:
            subprocess.run(line, shell=True, cwd=scratch, env=env, check=True, timeout=30)

        def fill(block: re.Match[str]) -> str:
            shown = []
            for line in block.group(1).splitlines():
                if not line.startswith("$ "):
                    raise SystemExit(f"{SOURCE.name}: a console block holds only '$ ' commands, not {line!r}")
                result = subprocess.run(["bash", "-c", line[2:]], cwd=scratch, env=env, timeout=30,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                shown.append(line)
                shown += result.stdout.rstrip("\n").split("\n") if result.stdout else []
            return "```console\n" + "\n".join(shown) + "\n```"

        return CONSOLE.sub(fill, text)


def expand(source: str, kiv: str) -> tuple[str, str, str]:
    """(name, summary, body): the source with the program's own texts filled in."""
    commands = kiv_help.commands(kiv)
    names = [c.name for c in commands]
    title, _, body = source.partition("\n")
    name, _, summary = title.removeprefix("# ").partition(": ")
    body = run_examples(body, kiv)

    sections = re.split(r"^(## .*)\n", body, flags=re.M)
    out = [sections[0]]
    for heading, text in zip(sections[1::2], sections[2::2]):
        marker = MARKER.search(text)
        if marker and marker.group(1) == "synopsis":
            usage = [line for c in commands for line in c.usage]
            text = MARKER.sub(lambda _: "```text\n" + "\n".join(usage) + "\n```", text)
        elif marker and marker.group(1) == "commands":
            own, prose = split_command_prose(text, names)
            generated = "\n\n".join(command_section(c, prose.get(c.name, "")) for c in commands)
            text = MARKER.sub(lambda _: generated, own)
        elif marker:
            raise SystemExit(f"{SOURCE.name}: unknown marker {marker.group(0)}")
        out += [heading + "\n", text]
    body = COMMENT.sub("", "".join(out))
    return name, summary, re.sub(r"\n{3,}", "\n\n", body).strip() + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kiv", required=True, help="the built kiv program")
    parser.add_argument("--source", default=str(SOURCE))
    parser.add_argument("--markdown", help="write the site's page here")
    parser.add_argument("--man", help="write the man page here")
    args = parser.parse_args()

    name, summary, body = expand(pathlib.Path(args.source).read_text(encoding="utf-8"), args.kiv)
    if args.markdown:
        page = f"# The `{name}` program\n\n`{name}`: {summary}.\n\n{body}"
        pathlib.Path(args.markdown).write_text(page, encoding="utf-8")
    if args.man:
        title = roff.Title(name=name, section=1, source=f"kiv_binary_format {kiv_help.version(args.kiv)}",
                           manual="User Commands", summary=summary)
        pathlib.Path(args.man).write_text(roff.page(title, body), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
