#!/usr/bin/env python3
"""Makes a command's documentation from one source: the site's Markdown
(for Sphinx) and the man page (roff).

    cli_pages.py --kiv PATH [--source docs/cli/kiv.md] [--markdown OUT.md] [--man OUT.1]
    cli_pages.py --module kiv_audit --source docs/cli/kiv-audit.md [--fragment OUT.md] [--man OUT.1]

The source (docs/cli/NAME.md, its first line "# NAME: summary") holds the
prose. What the command says about itself comes from its own help, where the
source says so:

- `<!-- generated: synopsis -->`: the usage lines;
- `<!-- generated: commands -->`: each command's usage, description and
  options (kiv, read by kiv_help.py from the built program);
- `<!-- generated: description -->` and `<!-- generated: options -->`: the
  description and the options of a one-command program whose options are an
  argparse parser (kiv-audit, read by argparse_help.py from
  `python -m MODULE --help` over the source tree).

With --kiv, the console blocks of the source are run, in a scratch directory
prepared by its `<!-- setup: ... -->` lines, with the built kiv first on
PATH, and their output is written in: the examples shown are what the program
does. A --module command is not run here (its engine is not installed where
the pages are made), so its source shows commands without their output: no
console blocks.

--markdown writes a page of its own (the kiv page); --fragment writes the
body alone, each heading one level down, for a page that includes it under a
heading of its own (the audit page).

Standard library only: CMake runs it at build time to make the man pages.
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
import argparse_help  # noqa: E402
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


def only_command(commands: list[kiv_help.Command], marker: str) -> kiv_help.Command:
    if len(commands) != 1:
        raise SystemExit(f"<!-- generated: {marker} --> is for a program of one command; "
                         "use <!-- generated: commands -->")
    return commands[0]


def generated(marker: str, text: str, commands: list[kiv_help.Command]) -> str:
    """The text of one section with its marker replaced by what the help says."""
    if marker == "synopsis":
        usage = [line for c in commands for line in c.usage]
        return MARKER.sub(lambda _: "```text\n" + "\n".join(usage) + "\n```", text)
    if marker == "commands":
        own, prose = split_command_prose(text, [c.name for c in commands])
        sections = "\n\n".join(command_section(c, prose.get(c.name, "")) for c in commands)
        return MARKER.sub(lambda _: sections, own)
    if marker == "description":
        command = only_command(commands, marker)
        return MARKER.sub(lambda _: "\n\n".join([command.description, *command.notes]), text)
    if marker == "options":
        options = "\n\n".join(f"{option_term(o)}\n: {o.help}" for o in only_command(commands, marker).options)
        return MARKER.sub(lambda _: options, text)
    raise SystemExit(f"unknown marker <!-- generated: {marker} -->")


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


def expand(source: str, commands: list[kiv_help.Command], kiv: str | None) -> tuple[str, str, str]:
    """(name, summary, body): the source with the program's own texts filled
    in, and its examples run when `kiv` is the program."""
    title, _, body = source.partition("\n")
    name, _, summary = title.removeprefix("# ").partition(": ")
    if kiv:
        body = run_examples(body, kiv)
    elif CONSOLE.search(body):
        raise SystemExit(f"{name}: a console block shows output, which only --kiv runs to fill in; "
                         "show its commands without output")

    sections = re.split(r"^(## .*)\n", body, flags=re.M)
    out = [sections[0]]
    for heading, text in zip(sections[1::2], sections[2::2]):
        marker = MARKER.search(text)
        out += [heading + "\n", generated(marker.group(1), text, commands) if marker else text]
    body = COMMENT.sub("", "".join(out))
    return name, summary, re.sub(r"\n{3,}", "\n\n", body).strip() + "\n"


def without_see_also(body: str) -> str:
    """The body without its See also section, which the site's own links
    replace; the man page keeps it."""
    return re.sub(r"^## See also\n.*?(?=^## |\Z)", "", body, flags=re.M | re.S).rstrip("\n") + "\n"


def fragment(body: str) -> str:
    """The body with each heading one level down, outside code blocks, and
    without its See also section."""
    body = without_see_also(body)
    out, fenced = [], False
    for line in body.split("\n"):
        fenced ^= line.startswith("```")
        out.append("#" + line if not fenced and re.match(r"#+ ", line) else line)
    return "\n".join(out)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    program = parser.add_mutually_exclusive_group(required=True)
    program.add_argument("--kiv", help="the built kiv program")
    program.add_argument("--module", help="a Python command's package in src/, run as python -m MODULE")
    parser.add_argument("--source", default=str(SOURCE))
    parser.add_argument("--markdown", help="write the site's page here")
    parser.add_argument("--fragment", help="write the body, headings one level down, here")
    parser.add_argument("--man", help="write the man page here")
    args = parser.parse_args()

    source = pathlib.Path(args.source).read_text(encoding="utf-8")
    if args.kiv:
        commands, version = kiv_help.commands(args.kiv), kiv_help.version(args.kiv)
    else:
        command_name = source.partition("\n")[0].removeprefix("# ").partition(": ")[0]
        commands, version = argparse_help.commands(args.module, command_name), argparse_help.version()
    name, summary, body = expand(source, commands, args.kiv)
    if args.markdown:
        page = f"# The `{name}` program\n\n`{name}`: {summary}.\n\n{without_see_also(body)}"
        pathlib.Path(args.markdown).write_text(page, encoding="utf-8")
    if args.fragment:
        pathlib.Path(args.fragment).write_text(fragment(body), encoding="utf-8")
    if args.man:
        title = roff.Title(name=name, section=1, source=f"kiv_binary_format {version}",
                           manual="User Commands", summary=summary)
        pathlib.Path(args.man).write_text(roff.page(title, body), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
