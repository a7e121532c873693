"""The convergence warning of a fit: raised only when the chains can be judged and
really disagree, with the remedy that fits the case."""

from __future__ import annotations

import warnings
from typing import TYPE_CHECKING

from velt._diagnostics import rhat
from velt._edges import PACKAGE_DIRECTORY

if TYPE_CHECKING:
    from velt._result import FitResult

#: R-hat above this for the description length or the number of groups means the
#: chains disagree.
RHAT_WARNING = 1.05

#: Fewer samples per chain than this (or fewer than two chains, three nodes or one
#: edge) leave too little to judge, and no warning is given.
MIN_SAMPLES_TO_JUDGE = 20


class ConvergenceWarning(UserWarning):
    """The chains of a fit disagree: their samples do not yet describe one posterior.

    Raised by :func:`velt.fit` when the rank-normalised split R-hat of the description
    length or of the number of groups exceeds 1.05 across chains, and only when there
    are at least three nodes, one edge, two chains and 20 samples per chain to judge.
    Silence it with ``warnings.simplefilter("ignore", velt.ConvergenceWarning)``.
    """


def warn_if_chains_disagree(result: FitResult) -> None:
    """Warns with :class:`ConvergenceWarning` when the chains of `result` disagree."""
    stored = result.samples_per_chain_stored
    if (
        len(result.nodes) < 3
        or result.graph.num_edges < 1
        or len(stored) < 2
        or min(stored) < MIN_SAMPLES_TO_JUDGE
    ):
        return
    for name, shown in (("description_length", "description length"),
                        ("num_groups", "number of groups")):
        value = rhat(result.draws(name))
        if value > RHAT_WARNING:
            warnings.warn(
                f"the chains disagree: R-hat of the {shown} is {value:.3g} (above "
                f"{RHAT_WARNING}); {_remedy(result)}",
                ConvergenceWarning,
                skip_file_prefixes=PACKAGE_DIRECTORY,
            )
            return


def _remedy(result: FitResult) -> str:
    if result.method == "single-node":
        return ('the single-node method drifts towards one node per group and may '
                'never settle: use method="merge-split" (the default) to sample the '
                "groups the model prefers")
    if result.cut:
        return ("max_time stopped the chains early: raise max_time (or lower samples) so "
                "that every chain finishes its schedule")
    return ("store more samples per chain (samples=, or sweeps= between them) before "
            "trusting the spread of the result")
