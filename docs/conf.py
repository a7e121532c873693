"""Sphinx settings of velt's documentation: python -m sphinx -W -E -b html docs build/docs."""

import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
# The pages document the package of this source tree; the compiled _velt is the
# one installed beside it.
sys.path.insert(0, str(HERE.parent / "python"))
sys.path.insert(0, str(HERE / "_ext"))

import velt

project = "velt"
author = "the velt developers"
release = velt.__version__
version = release

extensions = ["sphinx.ext.autodoc", "numpydoc", "run_python"]
exclude_patterns = ["_build", "_generated"]
templates_path: list[str] = []
html_theme = "alabaster"
html_static_path = ["_static"]
# Long lines of code and output scroll sideways instead of being cut at the edge.
html_css_files = ["velt.css"]
# The footer would show an empty copyright line ("©."): the pages carry none.
html_show_copyright = False
html_title = "velt"
html_theme_options = {"description": "Stochastic block models fitted by parallel MCMC"}

autodoc_member_order = "bysource"
autodoc_typehints = "none"  # the numpydoc sections state the types in words
numpydoc_show_class_members = False
numpydoc_class_members_toctree = False
