"""velt: stochastic block models for weighted undirected graphs, fitted by parallel MCMC.

>>> import velt
>>> result = velt.fit("data/les_miserables.csv", seed=1)  # doctest: +SKIP
>>> result.communities()  # doctest: +SKIP
"""

from importlib.metadata import PackageNotFoundError, version

from velt._convergence import ConvergenceWarning
from velt._fit import fit
from velt._minimize import MinimizeResult, minimize
from velt._result import SCALARS, FitResult
from velt._scoring import description_length

try:
    __version__ = version("velt")
except PackageNotFoundError:  # running from a source tree
    __version__ = "0+unknown"

__all__ = [
    "SCALARS",
    "ConvergenceWarning",
    "FitResult",
    "MinimizeResult",
    "__version__",
    "description_length",
    "fit",
    "minimize",
]
