"""The ``run-python`` directive: shows a block of Python, runs it, shows what it printed
and the figures it drew.

The blocks of one page share their variables, as the cells of a notebook do, so a
page reads as one worked example whose output always comes from the code beside it.
Figures are written to ``_generated/`` under the source folder at build time; they
are never committed. A block that raises fails the build.
"""

from __future__ import annotations

import contextlib
import io
import traceback
import warnings
from pathlib import Path
from typing import Any

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
from docutils.statemachine import StringList
from sphinx.application import Sphinx
from sphinx.util.docutils import SphinxDirective

GENERATED = "_generated"


class RunPython(SphinxDirective):
    has_content = True

    def run(self) -> list[Any]:
        code = "\n".join(self.content)
        namespaces = self.env.temp_data.setdefault("run_python_namespaces", {})
        namespace = namespaces.setdefault(self.env.docname, {"__name__": "__main__"})
        printed = io.StringIO()
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            try:
                # Progress bars go to stderr and are not part of the page.
                with contextlib.redirect_stdout(printed), contextlib.redirect_stderr(io.StringIO()):
                    exec(compile(code, f"<{self.env.docname}>", "exec"), namespace)  # noqa: S102
            except Exception:  # noqa: BLE001 - whatever the example raises fails the build
                raise self.error(f"the example raised:\n{traceback.format_exc()}") from None
        output = printed.getvalue()
        for warning in caught:
            output += f"{warning.category.__name__}: {warning.message}\n"
        lines = [".. code-block:: python", ""]
        lines += ["   " + line for line in self.content]
        if output.strip():
            lines += ["", ".. code-block:: text", ""]
            lines += ["   " + line for line in output.rstrip().splitlines()]
        for path in self._save_figures():
            lines += ["", f".. image:: /{GENERATED}/{path.name}", "   :width: 90%"]
        return self._parse(lines)

    def _save_figures(self) -> list[Path]:
        folder = Path(self.env.srcdir) / GENERATED
        folder.mkdir(exist_ok=True)
        counter = self.env.temp_data.setdefault("run_python_figures", {})
        saved = []
        for number in plt.get_fignums():
            index = counter.get(self.env.docname, 0)
            counter[self.env.docname] = index + 1
            path = folder / f"{self.env.docname.replace('/', '-')}-{index}.png"
            figure = plt.figure(number)
            figure.savefig(path, dpi=100, bbox_inches="tight")
            plt.close(figure)
            saved.append(path)
        return saved

    def _parse(self, lines: list[str]) -> list[Any]:
        from docutils import nodes

        holder = nodes.container()
        self.state.nested_parse(
            StringList(lines, source=self.env.docname), self.content_offset, holder
        )
        return list(holder.children)


def setup(app: Sphinx) -> dict[str, Any]:
    app.add_directive("run-python", RunPython)
    return {"version": "1", "parallel_read_safe": False, "parallel_write_safe": True}
