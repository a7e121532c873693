"""The result of ``velt.fit``: the native samples presented under the caller's labels."""

from __future__ import annotations

import functools
from collections.abc import Hashable, Iterable
from typing import TYPE_CHECKING, Any, Literal

import numpy as np
import pandas as pd

from velt._diagnostics import diagnostics_table
from velt._edges import GraphData
from velt._inputs import to_number
from velt._run import RunOptions

if TYPE_CHECKING:
    from matplotlib.axes import Axes

#: The label-free per-sample scalars: the description length, its terms, the number
#: of groups and the five continuous parameters.
SCALARS = (
    "description_length",
    "H_b",
    "H_M",
    "H_k",
    "H_A_G_k_M_b",
    "H_A_G_b",
    "num_groups",
    "density_in",
    "density_out",
    "variation_in",
    "variation_out",
    "degree_correction",
)
FIXED_COLUMNS = 14


class FitResult:
    """The posterior samples of a fit, with node labels restored.

    Returned by :func:`velt.fit`; not constructed directly. Group numbers are the
    sampler's (0 … B − 1 within each sample); node keys are the labels of the input.

    Attributes
    ----------
    nodes : list
        The node labels in the fit's order (the order of the sample-table columns).
    seed : int
        The seed of the fit: the one given, or the one drawn when ``seed=None``.
        ``velt.fit(graph, seed=result.seed, ...)`` repeats the fit exactly.
    native_seed : int
        The base seed handed to the native chains (chain ``j`` draws from it and ``j``).
    chains, burn, samples_per_chain, sweeps, thinning, model, degree_correction, method
        The schedule and model of the fit.
    native : _velt.FitResult
        The native result, for the queries of ``_velt``.
    """

    def __init__(
        self, native: Any, graph: GraphData, options: RunOptions, seed: int, chains: int
    ) -> None:
        self.native = native
        self.nodes: list[Hashable] = list(graph.labels)
        self.seed = seed
        self.native_seed = options.seed
        self.chains = chains
        self.burn = options.burn
        self.samples_per_chain = options.samples
        self.sweeps = options.sweeps
        self.thinning = options.thinning
        self.model = options.model
        self.degree_correction = options.degree_correction
        self.method = options.method
        self.stores_predictive = options.store_predictive
        self._graph = graph

    def __repr__(self) -> str:
        return (
            f"<velt.FitResult: {len(self.nodes)} nodes, {self.chains} chains x "
            f"{self.samples_per_chain} samples, MDL {self.description_length:.2f} nats, "
            f"{len(set(self.partition.values()))} groups>"
        )

    def __str__(self) -> str:
        return format_summary(self.summary())

    @property
    def graph(self) -> GraphData:
        """The fitted graph in native form (labels and merged, whole edge weights)."""
        return self._graph

    @functools.cached_property
    def partition(self) -> dict[Hashable, int]:
        """The minimum-description-length sample's partition, node label → group."""
        return dict(zip(self.nodes, self.native.mdl_partition()))

    @functools.cached_property
    def consensus(self) -> dict[Hashable, int]:
        """The stored partition closest to all samples (least expected Binder loss).

        Costs time proportional to samples × nodes².
        """
        return dict(zip(self.nodes, self.native.consensus_partition()))

    @property
    def description_length(self) -> float:
        """The smallest description length among the samples, in nats."""
        return float(self.native.mdl_value())

    def communities(self, which: Literal["mdl", "consensus"] = "mdl") -> list[set[Hashable]]:
        """The groups as a list of node sets, largest first (as networkx returns them).

        Parameters
        ----------
        which : {"mdl", "consensus"}
            The partition to read: the minimum-description-length sample or the consensus.

        Examples
        --------
        >>> result.communities()  # doctest: +SKIP
        [{'Valjean', 'Javert', ...}, {'Fantine', ...}, ...]
        """
        if which not in ("mdl", "consensus"):
            raise ValueError(f"which must be 'mdl' or 'consensus', not {which!r}")
        labels = self.partition if which == "mdl" else self.consensus
        groups: dict[int, set[Hashable]] = {}
        for node, group in labels.items():
            groups.setdefault(group, set()).add(node)
        return sorted(groups.values(), key=len, reverse=True)

    @functools.cached_property
    def coincidence(self) -> pd.DataFrame:
        """The fraction of samples in which two nodes share a group, labelled both ways.

        Costs time proportional to samples × nodes² and nodes² memory.
        """
        index = pd.Index(self.nodes, tupleize_cols=False)
        return pd.DataFrame(self.native.coincidence_matrix(), index=index, columns=index)

    @functools.cached_property
    def samples(self) -> pd.DataFrame:
        """One row per stored sample: the scalars, then one group column per node.

        Columns have two levels, so that no node label can be mistaken for a scalar.
        The first 14 are ``(name, "")`` for ``sample_id``, ``chain_id``, the
        description length and its terms, ``num_groups`` and the five parameters
        (``samples["num_groups"]`` is a Series); the rest are ``("node", label)``,
        one per node in ``nodes`` order (``samples["node"]`` is the table of groups
        by node label, ``samples["node"][label]`` one node's groups, even for a node
        named ``"chain_id"``).
        """
        table = self.native.samples_df()
        fixed = [(name, "") for name in table.columns[:FIXED_COLUMNS]]
        table.columns = pd.MultiIndex.from_tuples(fixed + [("node", node) for node in self.nodes])
        return table

    def draws(self, name: str) -> np.ndarray:
        """The values of one per-sample scalar as a (chains, samples) array."""
        if name not in SCALARS:
            raise ValueError(f"unknown scalar {name!r}; one of {', '.join(SCALARS)}")
        values = np.asarray(self.native.trace(name), dtype=np.float64)
        return values.reshape(self.chains, self.samples_per_chain)

    def diagnostics(self) -> pd.DataFrame:
        """Convergence diagnostics of the label-free scalars across chains.

        Returns
        -------
        pandas.DataFrame
            Indexed by scalar (description length, its terms, number of groups, the
            five parameters), with columns ``mean``, ``sd``, ``rhat`` (rank-normalised
            split R-hat) and ``ess`` (bulk effective sample size). R-hat is NaN for
            fewer than four samples per chain; chains that never vary get R-hat 1
            when they agree and infinity when they differ.
        """
        return diagnostics_table({name: self.draws(name) for name in SCALARS})

    def to_arviz(self) -> Any:
        """The scalars as ArviZ posterior data with ``chain`` and ``draw`` dimensions.

        Requires the ``arviz`` extra (``pip install 'velt[arviz]'``).

        Returns
        -------
        arviz.InferenceData or xarray.DataTree
            What ``arviz.from_dict`` returns in the installed ArviZ version; its
            ``posterior`` group holds one (chain, draw) variable per scalar.
        """
        try:
            import arviz as az
        except ImportError as error:
            raise ImportError(
                "to_arviz needs ArviZ: install the extra with pip install 'velt[arviz]'"
            ) from error
        posterior = {name: self.draws(name) for name in SCALARS}
        # ArviZ 1 takes a dict of groups; earlier versions take one keyword per group.
        from_dict: Any = az.from_dict
        if int(az.__version__.split(".")[0]) >= 1:
            return from_dict({"posterior": posterior})
        return from_dict(posterior=posterior)

    def summary(self) -> dict[str, Any]:
        """The fit in one JSON-ready dict: data, schedule, seeds and sample statistics."""
        native = self.native.summary()
        return {
            "num_nodes": len(self.nodes),
            "num_edges": self._graph.num_edges,
            "total_weight": float(self._graph.weights.sum()),
            "model": self.model,
            "degree_correction": self.degree_correction,
            "method": self.method,
            "chains": self.chains,
            "burn": self.burn,
            "samples_per_chain": self.samples_per_chain,
            "sweeps": self.sweeps,
            "thinning": self.thinning,
            "seed": self.seed,
            "native_seed": self.native_seed,
            **native,
            "mdl_num_groups": len(set(self.partition.values())),
        }

    def score_edges(self, test_edges: Iterable[Any], f: float | None = None) -> float:
        """Posterior predictive log-probability of held-out edges, averaged over samples.

        Parameters
        ----------
        test_edges : iterable of (u, v) or (u, v, w)
            Edges between labelled nodes of the fitted graph; ``w`` defaults to 1.
        f : float, optional
            Passed to ``_velt.FitResult.log_posterior_predictive``; None lets it choose.

        Returns
        -------
        float
            The log-probability in nats.

        Raises
        ------
        ValueError
            When the fit stored no predictive data, a node is unknown, or a weight is
            negative or not finite.
        """
        if not self.stores_predictive:
            raise ValueError(
                "this fit stored no predictive data: fit with store_predictive=True to score edges"
            )
        index = {label: i for i, label in enumerate(self.nodes)}
        edges: list[tuple[int, int, float]] = []
        for k, edge in enumerate(test_edges):
            if len(edge) not in (2, 3):
                raise ValueError(f"test edge {k} is {edge!r}: expected (u, v) or (u, v, w)")
            for node in edge[:2]:
                if node not in index:
                    raise ValueError(f"test edge {k}: node {node!r} is not in the fitted graph")
            w = to_number(edge[2], f"test edge {k}") if len(edge) == 3 else 1.0
            if not np.isfinite(w) or w < 0:
                raise ValueError(f"test edge {k} has weight {w!r}: must be finite and non-negative")
            edges.append((index[edge[0]], index[edge[1]], w))
        return float(self.native.log_posterior_predictive(edges, f))

    def plot_coincidence(self, ax: Axes | None = None) -> Axes:
        """See :func:`velt.plots.plot_coincidence`."""
        from velt.plots import plot_coincidence

        return plot_coincidence(self, ax=ax)

    def plot_adjacency(self, ax: Axes | None = None) -> Axes:
        """See :func:`velt.plots.plot_adjacency`."""
        from velt.plots import plot_adjacency

        return plot_adjacency(self, ax=ax)

    def plot_trace(self, name: str = "description_length", ax: Axes | None = None) -> Axes:
        """See :func:`velt.plots.plot_trace`."""
        from velt.plots import plot_trace

        return plot_trace(self, name, ax=ax)


def format_summary(summary: dict[str, Any]) -> str:
    """The summary dict as aligned ``key: value`` lines."""
    width = max(map(len, summary))
    lines = []
    for key, value in summary.items():
        shown = f"{value:.6g}" if isinstance(value, float) else str(value)
        lines.append(f"{key:<{width}}  {shown}")
    return "\n".join(lines)
