"""Sphinx configuration of the documentation site; docs/build.sh builds it
after generating what the pages include (build/docs/generated) and Doxygen's
XML of the C header (build/docs/doxygen)."""
import pathlib
import re
import shutil
import sys

DOCS = pathlib.Path(__file__).resolve().parent
ROOT = DOCS.parent
BUILD = ROOT / "build" / "docs"

project = "kiv_binary_format"
author = "the kiv_binary_format developers"
copyright = "the kiv_binary_format developers; Apache License 2.0"
# The version is written once, in the project() line of CMakeLists.txt.
release = version = re.search(r"project\([^)]*\bVERSION\s+([0-9][0-9.]*)",
                              (ROOT / "CMakeLists.txt").read_text()).group(1)

# Extensions of this site, in docs/ext.
sys.path.insert(0, str(DOCS / "ext"))

extensions = ["myst_parser", "autoapi.extension", "sphinx.ext.napoleon", "breathe", "stub_overloads", "recipe_outputs"]
source_suffix = {".rst": "restructuredtext", ".md": "markdown"}  # autoapi writes .rst
myst_enable_extensions = ["deflist", "colon_fence"]
myst_heading_anchors = 3
# docs/cli holds the source the kiv page and man page are made from, not a page.
exclude_patterns = ["cli", "generate", "ext"]

html_theme = "furo"
html_title = f"kiv_binary_format {release}"

# The Python reference comes from the type stubs, the one source of its text,
# never from the module's runtime docstrings. autoapi names a package after its
# folder, so it reads a copy of the stub package under the module's own name.
stubs = BUILD / "generated" / "stubs" / "kiv_binary_format"
stubs.mkdir(parents=True, exist_ok=True)
shutil.copyfile(ROOT / "src" / "python" / "kiv_binary_format-stubs" / "__init__.pyi", stubs / "__init__.pyi")
autoapi_dirs = [str(stubs.parent)]
autoapi_file_patterns = ["*.pyi"]
# The reference is one page (python.md), written with autoapi's directives.
autoapi_generate_api_docs = False
autoapi_add_toctree_entry = False
autoapi_member_order = "bysource"
# The constructor (__new__) has its own entry; the class text stays the class's.
autoapi_python_class_content = "class"

breathe_projects = {"kiv_binary_format": str(BUILD / "doxygen" / "xml")}
breathe_default_project = "kiv_binary_format"
breathe_domain_by_extension = {"h": "c"}

html_static_path = ["_static"]
html_favicon = "_static/favicon.svg"

# The pages quote options, commands and texts the programs print, often outside
# code spans (the kiv page is made from its --help): "--" must stay two
# hyphens and quotes stay straight, or text copied from the site fails.
smartquotes = False
html_css_files = ["kiv.css"]
