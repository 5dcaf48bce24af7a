"""Shows under each program the recipes page includes what that program
printed when the site was built (build/docs/generated/recipe-outputs/NAME.txt,
written by docs/generate/recipe_outputs.py, which ran it). A program on the
page with no captured output is a build error: the page shows only what was
printed."""
import pathlib
import re

from docutils import nodes
from sphinx.util import logging

logger = logging.getLogger(__name__)
PROGRAM = re.compile(r"/examples/(?P<name>[A-Za-z0-9_]+)\.(?:py|c)$")
OUTPUTS = pathlib.Path(__file__).resolve().parents[2] / "build" / "docs" / "generated" / "recipe-outputs"
PAGE = "recipes"


def add_outputs(app, doctree):
    if app.env.docname != PAGE:
        return
    for block in list(doctree.findall(nodes.literal_block)):
        match = PROGRAM.search(block.get("source", ""))
        if not match:
            continue
        captured = OUTPUTS / f"{match['name']}.txt"
        if not captured.exists():
            logger.warning(f"no output captured for examples/{match['name']}: {captured}", location=block)
            continue
        text = captured.read_text(encoding="utf-8").rstrip("\n")
        shown = nodes.literal_block(text, text, language="text", classes=["recipe-output"])
        caption = nodes.paragraph("", "", nodes.Text("What it printed when this site was built:"),
                                  classes=["recipe-output-caption"])
        parent = block.parent
        parent.insert(parent.index(block) + 1, [caption, shown])


def setup(app):
    app.connect("doctree-read", add_outputs)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
