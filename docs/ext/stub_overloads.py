"""Shows each overload of a module function in the Python reference with its
own signature and its own text.

The type stubs give each overload of a function its own docstring (``open``
has one for reading, one for writing and one for a mode known only at run
time), which is what mypy and editors show for the call being written.
sphinx-autoapi keeps only the last overload's docstring, and its
autodoc-style directives show only the first overload's signature. This
extension reads the overloads' docstrings from the stub file itself and
renders every overload as an entry of its own, in the stub's order: the first
is the one links and the index point to, the others follow it without an
index entry.
"""
from __future__ import annotations

import ast
from typing import Any

from autoapi._objects import PythonFunction
from autoapi.documenters import AutoapiFunctionDocumenter
from sphinx.application import Sphinx
from sphinx.util.docstrings import prepare_docstring


def _is_overload(decorator: ast.expr) -> bool:
    return (isinstance(decorator, ast.Name) and decorator.id == "overload") or (
        isinstance(decorator, ast.Attribute) and decorator.attr == "overload")


def overload_docstrings(stub: str) -> dict[str, list[str]]:
    """{function name: the docstring of each of its overloads, in order} for
    the module-level functions of a stub file's text."""
    found: dict[str, list[str]] = {}
    for node in ast.parse(stub).body:
        if isinstance(node, ast.FunctionDef) and any(_is_overload(d) for d in node.decorator_list):
            found.setdefault(node.name, []).append(ast.get_docstring(node, clean=False) or "")
    return found


class OverloadedFunctionDocumenter(AutoapiFunctionDocumenter):
    """A module function with overloads: one entry per overload."""

    objtype = "apioverloadedfunction"
    directivetype = "function"
    priority = AutoapiFunctionDocumenter.priority + 1

    @classmethod
    def can_document_member(cls, member: Any, membername: str, isattr: bool, parent: Any) -> bool:
        return type(member) is PythonFunction and bool(member.overloads)

    def _docstrings(self) -> list[str]:
        module = self.object.app.env.autoapi_all_objects[self.modname]
        with open(module.obj["file_path"], encoding=module.obj.get("encoding") or "utf-8") as stub:
            docstrings = overload_docstrings(stub.read()).get(self.object.name, [])
        if len(docstrings) != len(self.object.overloads) + 1:
            raise RuntimeError(f"{self.fullname}: {len(docstrings)} overload docstrings in the stub "
                               f"for {len(self.object.overloads) + 1} signatures")
        return docstrings

    def _processed(self, docstring: str) -> list[str]:
        """The lines of an overload's docstring, processed as autoapi
        processes every other docstring (napoleon reads its sections)."""
        lines = prepare_docstring(docstring, self.directive.state.document.settings.tab_width)
        self.env.events.emit("autodoc-process-docstring", "function", self.object.name, None, None, lines)
        return "\n".join(lines).splitlines()  # napoleon's fields may span lines

    def get_doc(self) -> list[list[str]]:
        return [self._processed(self._docstrings()[0])]  # the first overload, the one indexed

    def add_content(self, more_content: Any) -> None:
        super().add_content(more_content)
        # Each later overload, as an entry of its own after this one.
        source = self.get_sourcename()
        content = self.indent
        outer = content[:len(content) - len(self.content_indent)]
        for (arguments, returns), docstring in zip(self.object.overloads, self._docstrings()[1:]):
            self.indent = outer
            signature = f"({arguments})" + (f" -> {returns}" if returns else "")
            self.add_line("", source)
            self.add_line(f".. py:{self.directivetype}:: {self.format_name()}{signature}", source)
            self.add_line("   :no-index:", source)
            self.add_line("", source)
            self.indent = content
            for i, line in enumerate(self.process_doc([self._processed(docstring)])):
                self.add_line(line, source, i)


def setup(app: Sphinx) -> dict[str, Any]:
    app.setup_extension("autoapi.extension")
    app.add_autodocumenter(OverloadedFunctionDocumenter)
    return {"parallel_read_safe": True}
