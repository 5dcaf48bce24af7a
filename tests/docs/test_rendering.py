"""The built site's text as a reader copies it (build/docs/html, no browser):
C reference paragraphs whole, options and quotes exactly as typed, and the
Algorithms page equal to what `kiv algorithms` prints."""
import html
import json
import re
import subprocess
from html.parser import HTMLParser
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
HTML = ROOT / "build" / "docs" / "html"


def page(name):
    path = HTML / name
    if not path.exists():
        pytest.fail(f"no {path}: run 'bash docs/build.sh' first")
    return path.read_text(encoding="utf-8")


class Paragraphs(HTMLParser):
    """The text of each <p>, and whether any <p> opened inside another."""

    def __init__(self):
        super().__init__()
        self.stack, self.texts, self.nested = [], [], False

    def handle_starttag(self, tag, attrs):
        if tag == "p":
            self.nested |= bool(self.stack)
            self.stack.append([])

    def handle_endtag(self, tag):
        if tag == "p" and self.stack:
            self.texts.append("".join(self.stack.pop()))

    def handle_data(self, data):
        for text in self.stack:
            text.append(data)


def function_entry(source, function):
    """The HTML of one function's entry in the C reference."""
    start = source.index(f'id="c.{function}"')
    return source[start:source.index("</dd></dl>", start)]


# The functions whose texts quote error messages across a line of the header.
QUOTING = {
    "kiv_format_new_with_metadata": "(release with kiv_format_free()), or NULL, checking in this order",
    "kiv_format_from_bytes_with_error": '(e.g. "Checksum validation failed"; release with kiv_free_string())',
    "kiv_stream_reader_new": '("Binary format error: Buffer too small: 10 bytes, minimum 52" for 10)',
    "kiv_stream_writer_new": '("Metadata validation error: Encryption IV cannot be empty")',
}


@pytest.mark.parametrize("function", QUOTING)
def test_c_reference_keeps_quoted_paragraphs_whole(function):
    parser = Paragraphs()
    parser.feed(function_entry(page("c.html"), function))
    assert not parser.nested
    texts = [" ".join(text.split()) for text in parser.texts]
    assert any(QUOTING[function] in text for text in texts), texts


def test_no_paragraph_of_the_c_reference_breaks_inside_a_quote():
    parser = Paragraphs()
    parser.feed(page("c.html"))
    assert [text for text in parser.texts if text.count('"') % 2] == []


def test_dashes_and_quotes_stay_as_typed():
    # No source of the site holds a typographic dash or quote, so any in the
    # built pages was made from "--", "-" or a straight quote.
    typographic = re.compile("[\u2013\u2014\u2018\u2019\u201c\u201d]")
    changed = {}
    for path in sorted(HTML.glob("*.html")):
        text = html.unescape(re.sub(r"<[^>]+>", "", path.read_text(encoding="utf-8")))
        found = sorted({text[max(0, m.start() - 20):m.end() + 20] for m in typographic.finditer(text)})
        if found:
            changed[path.name] = found
    assert changed == {}
    kiv_page = html.unescape(re.sub(r"<[^>]+>", "", page("kiv.html")))
    assert "--metadata" in kiv_page and "'kiv pack --algorithm'" in kiv_page


class TableRows(HTMLParser):
    """The cells of each row of every table on a page, as text."""

    def __init__(self):
        super().__init__()
        self.rows, self.cell = [], None

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = []

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.rows[-1].append(" ".join("".join(self.cell).split()))
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell.append(data)


def test_algorithms_page_agrees_with_kiv_algorithms(kiv):
    parser = TableRows()
    parser.feed(page("algorithms.html"))
    header, *rows = parser.rows
    assert header == ["Id", "Short name", "Display name", "Family", "C constant", "NIST category"]
    listed = subprocess.run([str(kiv), "algorithms", "--json"], check=True, capture_output=True,
                            text=True).stdout.splitlines()
    expected = [[f"0x{a['id']:04X}", a["short_name"], a["name"], a["c_constant"] or "none"]
                for a in map(json.loads, listed)]
    assert [row[:3] + row[4:5] for row in rows] == expected
    assert len(rows) == 47
    assert sum(row[4] == "none" for row in rows) == 23


def test_algorithms_page_categories_agree_with_the_audits_profiles():
    # The bill of materials kiv-audit writes states the same category.
    import sys
    sys.path.insert(0, str(ROOT / "src"))
    from kiv_audit.algorithms import PROFILES

    parser = TableRows()
    parser.feed(page("algorithms.html"))
    differing = []
    for row in parser.rows[1:]:
        level = PROFILES[int(row[0], 16)].nist_level
        if row[5] != (str(level) if level else ""):
            differing.append((row[2], row[5], level))
    assert differing == []


class CodeBlocks(HTMLParser):
    """The text of each code block of a page, in order, with whether it is a
    recipe's captured output."""

    def __init__(self):
        super().__init__()
        self.blocks, self.depth, self.output = [], 0, False

    def handle_starttag(self, tag, attrs):
        classes = (dict(attrs).get("class") or "").split()
        if tag == "div" and any(c.startswith("highlight-") for c in classes):
            self.output = "recipe-output" in classes
        if tag == "pre":
            self.depth += 1
            self.blocks.append([self.output, ""])

    def handle_endtag(self, tag):
        if tag == "pre":
            self.depth -= 1

    def handle_data(self, data):
        if self.depth:
            self.blocks[-1][1] += data


def test_each_recipe_is_followed_by_what_it_printed():
    import recipe_outputs

    parser = CodeBlocks()
    parser.feed(page("recipes.html"))
    programs = recipe_outputs.recipes()
    assert ("quickstart", "py") in programs and ("stream_file", "c") in programs
    outputs = recipe_outputs.ROOT / "build" / "docs" / "generated" / "recipe-outputs"
    for name, ext in programs:
        source = (ROOT / "examples" / f"{name}.{ext}").read_text(encoding="utf-8")
        where = next(i for i, (is_output, text) in enumerate(parser.blocks)
                     if not is_output and text.strip() == source.strip())
        is_output, text = parser.blocks[where + 1]
        assert is_output, f"examples/{name}.{ext} is not followed by its output"
        assert text.strip() == (outputs / f"{name}.txt").read_text(encoding="utf-8").strip()


def test_a_recipes_output_is_what_it_prints(tmp_path):
    # Run again here, the recipe whose output has nothing random prints what
    # the page shows.
    import sys
    parser = CodeBlocks()
    parser.feed(page("recipes.html"))
    shown = [text for is_output, text in parser.blocks if is_output]
    printed = subprocess.run([sys.executable, str(ROOT / "examples" / "checksum_limits.py")], cwd=tmp_path,
                             capture_output=True, text=True, check=True)
    assert printed.stdout.strip() in [text.strip() for text in shown]
