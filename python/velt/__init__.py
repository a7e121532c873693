"""velt: stochastic block models for weighted undirected graphs, fitted by parallel MCMC.

>>> import velt
>>> result = velt.fit("data/les_miserables.csv", seed=1)  # doctest: +SKIP
>>> result.communities()  # doctest: +SKIP
"""

import importlib.metadata

from velt.fitting.fit import fit
from velt.fitting.minimize import minimize
from velt.results.convergence import ConvergenceWarning
from velt.results.fit_result import SCALARS, FitResult
from velt.results.minimize_result import MinimizeResult
from velt.results.old_paths import alias_old_paths
from velt.results.scoring import description_length

try:
    __version__ = importlib.metadata.version("velt")
except importlib.metadata.PackageNotFoundError:  # running from a source tree
    __version__ = "0+unknown"

alias_old_paths()
del alias_old_paths, importlib

__all__ = [
    "SCALARS",
    "ConvergenceWarning",
    "FitResult",
    "MinimizeResult",
    "description_length",
    "fit",
    "minimize",
]


def __dir__() -> list[str]:
    # Importing a subpackage (velt.plots, velt.cli, the rooms the names above come
    # from) makes it an attribute of this module; it stays reachable, but the
    # package's names are __all__.
    dunders = [name for name in globals() if name.startswith("__") and name.endswith("__")]
    return [*__all__, *dunders]
