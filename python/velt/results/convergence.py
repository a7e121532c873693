"""The convergence warning of a fit: raised only when the chains can be judged and
really disagree, with the remedy that fits the case: a longer warm-up for chains
that still drift, another model or method for chains settled on different numbers
of groups, longer sampling for chains that mix but stored few."""

from __future__ import annotations

import warnings
from typing import TYPE_CHECKING

import numpy as np

from velt.io.graph_data import PACKAGE_DIRECTORY
from velt.results.diagnostics import average_ranks, rhat

if TYPE_CHECKING:
    from velt.results.fit_result import FitResult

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
    The message names the remedy for the case: a longer warm-up (``burn=``) when the
    description lengths still drift within the chains, another ``model=`` or
    ``method=`` when the chains settled on different numbers of groups, more
    ``samples=`` at the fit's ``sweeps=`` when they mix but stored few, a larger
    ``max_time=`` when it cut them. Silence it with
    ``warnings.simplefilter("ignore", velt.ConvergenceWarning)``.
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
    """What helps in the case at hand, naming the options as ``velt.fit`` takes them
    (the command line respells ``burn=2000`` as ``--burn 2000``)."""
    if result.method == "single-node":
        return ('the single-node method drifts towards one node per group and may '
                'never settle: use method="merge-split" (the default) to sample the '
                "groups the model prefers")
    if result.cut:
        return ("the time limit stopped the chains early: raise max_time= (or lower "
                "samples=) so that every chain finishes its schedule")
    if drifting(result.draws("description_length")):
        burn = max(2 * result.burn, MIN_SUGGESTED_BURN)
        return ("the description lengths still drift within the chains (their later "
                "samples lie apart from their earlier ones): warm up longer, with "
                f"burn={burn} or more; more samples or sweeps would not help")
    if settled_apart(result.draws("num_groups")):
        return ("the chains settled on different numbers of groups and do not move "
                "between them, which longer runs seldom change: fit another model= (or "
                "method=), whose description may tell the numbers of groups apart")
    # The default spacing of small graphs shrinks as samples grow (a fixed amount of
    # work in all), so the advice fixes this fit's spacing: the chains then run longer.
    return ("the chains move about one range but stored too few samples to show it: "
            f"run them longer, with samples={2 * result.samples_per_chain} and "
            f"sweeps={result.sweeps} (this fit's spacing) or more")


#: The warm-up suggested for chains that still drift is at least this many sweeps,
#: the longest default warm-up of a large graph (chains of 1 000 nodes started in
#: one group need about that many to reach the planted groups).
MIN_SUGGESTED_BURN = 1000


def drifting(values: np.ndarray) -> bool:
    """Whether the chains of a (chains, draws) array are still on their way somewhere.

    A chain's trend is the rank correlation of its draws with their order: near 0
    for a chain that moves about one range, near ±1 for one still going down (or
    up) from where it started. The chains drift when one of them trends strongly
    (STRONG_TREND), or at least half of them clearly (CLEAR_TREND) the same way;
    chains that mix slowly but have arrived trend less.
    """
    trends = np.array([_trend(chain) for chain in values])
    if np.abs(trends).max(initial=0.0) >= STRONG_TREND:
        return True
    clear = trends[np.abs(trends) >= CLEAR_TREND]
    return 2 * clear.size >= trends.size and len(set(np.sign(clear).tolist())) == 1


#: Rank correlations of a chain's draws with their order that say it still drifts:
#: one chain this strongly, or half the chains this clearly, all the same way.
STRONG_TREND = 0.7
CLEAR_TREND = 0.45


def _trend(chain: np.ndarray) -> float:
    """Spearman's rank correlation of a chain's draws with their order; 0 if constant."""
    ranks = average_ranks(chain)
    if np.ptp(ranks) == 0.0:
        return 0.0
    order = np.arange(chain.size, dtype=np.float64)
    return float(np.corrcoef(order, ranks)[0, 1])


def settled_apart(values: np.ndarray) -> bool:
    """Whether two chains of a (chains, draws) array keep to ranges that do not meet:
    one chain's 10th percentile above another's 90th."""
    low, high = np.percentile(values, [10, 90], axis=1)
    return bool(low.max() > high.min())
