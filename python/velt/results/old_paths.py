"""The module paths of the flat package that pickled results name.

``pickle`` stores a class by its module path and looks the module up by that path
when it loads. Results pickled before the package had subpackages name
``velt._result.FitResult``, ``velt._minimize.MinimizeResult`` and, inside them,
``velt._edges.GraphData`` and ``velt._weights.WeightChoice``; each old path is
registered as another name of the module that now defines the class, so those
pickles load with plain ``pickle.load``.
"""

from __future__ import annotations

import sys

from velt.fitting import weights
from velt.io import graph_data
from velt.results import fit_result, minimize_result

OLD_PATHS = {
    "velt._result": fit_result,
    "velt._minimize": minimize_result,
    "velt._edges": graph_data,
    "velt._weights": weights,
}


def alias_old_paths() -> None:
    """Registers each old module path as another name of the module that now holds its class."""
    for path, module in OLD_PATHS.items():
        sys.modules.setdefault(path, module)
