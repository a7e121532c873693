"""The result of ``velt.fit``: the native samples presented under the caller's labels."""

from __future__ import annotations

import functools
import math
from collections.abc import Hashable, Iterable
from typing import TYPE_CHECKING, Any, Literal, overload

import numpy as np
import pandas as pd

import _velt
from velt.fitting.partitions import node_sets, numbered_by_size
from velt.fitting.weights import KERNELS, WeightChoice
from velt.io.edge_rules import to_number
from velt.io.graph_data import GraphData
from velt.results.diagnostics import diagnostics_table

if TYPE_CHECKING:
    from matplotlib.axes import Axes
    from xarray import DataTree

    from velt.fitting.run import RunOptions

#: The label-free per-sample scalars: the description length, its terms, the number
#: of groups and the five continuous parameters (``FitResult.samples`` says what
#: each one means).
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


class FitResult:
    """The posterior samples of a fit, with node labels restored.

    Returned by :func:`velt.fit`; not constructed directly. Node keys are the labels
    of the input. ``partition`` and ``consensus`` number their groups by size (0 is
    the largest; equal sizes in the order of their first node), so group ``k`` is
    ``communities()[k]``, the printout's and ``partitions.csv``'s group ``k``; the
    sample table keeps the sampler's numbers (0 … B − 1 within each sample).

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
        The schedule and model of the fit; ``burn`` is the longest warm-up when the
        warm-up was adaptive.
    max_time : float or None
        The time limit of the fit, in seconds.
    native : _velt.FitResult
        The native result, for the queries of ``_velt``.
    """

    #: How the fit read its weights (see ``velt.fit``'s ``weight_model``); results
    #: pickled before weight models existed read their weights as counts.
    weight_choice: WeightChoice = WeightChoice("counts", "weights read as edge counts")

    def __init__(
        self, native: Any, graph: GraphData, options: RunOptions, seed: int, chains: int,
        weight_choice: WeightChoice | None = None,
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
        self.max_time = options.max_time or None
        self.stores_predictive = options.store_predictive
        self._graph = graph
        if weight_choice is not None:
            self.weight_choice = weight_choice

    def __repr__(self) -> str:
        return (
            f"<velt.FitResult: {len(self.nodes)} nodes, {self.chains} chains x "
            f"{self.samples_per_chain} samples, MDL {self.description_length:.2f} nats, "
            f"{len(set(self.partition.values()))} groups>"
        )

    def __str__(self) -> str:
        return format_summary(self.summary())

    def _repr_html_(self) -> str:
        """What a notebook shows: graph, schedule, MDL partition, convergence at a glance."""
        from velt.results.html import result_html

        return result_html(self)

    @property
    def graph(self) -> GraphData:
        """The fitted graph in native form (labels and merged, whole edge weights)."""
        return self._graph

    @property
    def weight_model(self) -> str:
        """How the weights were read: "counts", "none" (no weight term) or a kernel."""
        return self.weight_choice.weight_model

    @property
    def scalars(self) -> tuple[str, ...]:
        """The per-sample scalars of this fit: ``SCALARS``, and the weight term
        ``H_W`` when the weights were read under a kernel."""
        if self.weight_model in KERNELS:
            return (*SCALARS, "H_W")
        return SCALARS

    @functools.cached_property
    def partition(self) -> dict[Hashable, int]:
        """The minimum-description-length partition, node label → group (0 the largest)."""
        return dict(zip(self.nodes, numbered_by_size(self.native.mdl_partition())))

    @functools.cached_property
    def consensus(self) -> dict[Hashable, int]:
        """The stored partition closest to all samples (least expected Binder loss).

        Node label → group, numbered by size as ``partition`` is. The earliest
        sample wins a tie. Found without a nodes × nodes matrix: time
        proportional to distinct samples² × nodes, or to the samples' numbers of
        same-group node pairs when that is less, and memory to samples × nodes.
        """
        return dict(zip(self.nodes, numbered_by_size(self.native.consensus_partition())))

    @property
    def description_length(self) -> float:
        """The description length of ``partition``, in nats: the smallest the fit found.

        Under the single-node method it is the smallest among the stored samples
        (``summary()["best_sample_description_length"]``). Under merge-split it may be
        smaller than every sample: the annealed copies of the chains compete for it
        without joining the samples.
        """
        return float(self.native.mdl_value())

    def communities(self, which: Literal["mdl", "consensus"] = "mdl") -> list[set[Hashable]]:
        """The groups as a list of node sets, largest first (as networkx returns them).

        Item ``k`` is group ``k`` of that partition (``partition`` or ``consensus``),
        the group the printout of ``velt fit`` and ``partitions.csv`` call ``k``.

        Parameters
        ----------
        which : {"mdl", "consensus"}
            The partition to read: the minimum-description-length one or the consensus.

        Examples
        --------
        >>> result.communities()  # doctest: +SKIP
        [{'Valjean', 'Javert', ...}, {'Fantine', ...}, ...]
        """
        if which not in ("mdl", "consensus"):
            raise ValueError(f"which must be 'mdl' or 'consensus', not {which!r}")
        return node_sets(self.partition if which == "mdl" else self.consensus)

    #: Above this many nodes ``coincidence`` refuses the dense matrix (10 000 nodes
    #: take 800 MB) and ``coincidence_between_groups`` more groups than this; set
    #: it on a result, or on the class, to allow more.
    max_dense_nodes: int = 10_000

    @functools.cached_property
    def coincidence(self) -> pd.DataFrame:
        """The fraction of samples in which two nodes share a group, labelled both ways.

        Costs time proportional to samples × nodes² and nodes² memory; above
        ``max_dense_nodes`` nodes it raises ``ValueError`` and names the forms
        that stay small: ``coincidence_sparse()`` and ``coincidence_between_groups()``.
        """
        n = len(self.nodes)
        if n > self.max_dense_nodes:
            gigabytes = n * n * 8 / 1e9
            raise ValueError(
                f"the coincidence matrix of {n} nodes would hold {n * n} values "
                f"({gigabytes:.1f} GB), more than max_dense_nodes ({self.max_dense_nodes}) "
                "allows; use result.coincidence_sparse() for the node pairs that share a "
                "group in some sample, or result.coincidence_between_groups() for the mean "
                "between consensus groups (or raise result.max_dense_nodes)"
            )
        index = pd.Index(self.nodes, tupleize_cols=False)
        return pd.DataFrame(self.native.coincidence_matrix(), index=index, columns=index)

    def coincidence_sparse(self) -> Any:
        """The non-zero entries of ``coincidence`` as a SciPy sparse array.

        Rows and columns follow ``nodes``; the values equal the dense matrix's. It
        holds one entry per pair of nodes that share a group in at least one sample,
        so it stays small when the samples agree on small groups and approaches
        nodes² when they hold large or shifting groups. Needs SciPy.

        Returns
        -------
        scipy.sparse.csr_array
            Shape (nodes, nodes), float64.
        """
        try:
            from scipy import sparse
        except ImportError as error:
            raise ImportError(
                "coincidence_sparse needs SciPy: install it with pip install scipy"
            ) from error
        indptr, indices, values = self.native.coincidence_sparse()
        n = len(self.nodes)
        return sparse.csr_array((values, indices, indptr), shape=(n, n))

    def coincidence_between_groups(
        self, which: Literal["consensus", "mdl"] = "consensus"
    ) -> pd.DataFrame:
        """The mean of ``coincidence`` over the nodes of two groups, for every two groups.

        Entry (a, b) is the mean share of samples putting a node of group ``a`` with
        a node of group ``b`` (the diagonal blocks count each node with itself
        too): near 1 on the diagonal for groups the samples agree on, and above 0
        off it for groups they often merge. Costs time proportional to samples ×
        nodes and memory to groups²; refused above ``max_dense_nodes`` groups.

        Parameters
        ----------
        which : {"consensus", "mdl"}
            The groups: of the consensus or of the minimum-description-length partition.

        Returns
        -------
        pandas.DataFrame
            Indexed both ways by the group numbers of that partition, in ascending order.
        """
        if which not in ("mdl", "consensus"):
            raise ValueError(f"which must be 'mdl' or 'consensus', not {which!r}")
        labels = np.fromiter(
            (self.partition if which == "mdl" else self.consensus).values(),
            dtype=np.int64, count=len(self.nodes),
        )
        names, groups = np.unique(labels, return_inverse=True)
        if names.size > self.max_dense_nodes:
            raise ValueError(
                f"the {which} partition has {names.size} groups, more than max_dense_nodes "
                f"({self.max_dense_nodes}) allows for a groups × groups table; raise "
                "result.max_dense_nodes or use result.coincidence_sparse()"
            )
        means = self.native.coincidence_between_groups(groups.astype(np.int32), names.size)
        index = pd.Index(names, name="group")
        return pd.DataFrame(means, index=index, columns=index.rename("group"))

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

        Notes
        -----
        The description length is the length, in nats, of a message that describes
        the graph in two parts, the partition and then the graph given the partition;
        a better partition makes the message shorter. Its columns:

        ``description_length``
            The whole message: ``H_b`` + ``H_A_G_b`` (+ ``H_W``).
        ``H_b``
            The partition itself: how many groups, their sizes, and which node is in
            which group.
        ``H_k``
            The degrees of the nodes, given their groups (with the degree correction).
        ``H_M``
            The block counts: the total edge weight inside each group and between
            each pair of groups, given the group sizes, the densities and variations.
        ``H_A_G_k_M_b``
            The adjacency: which node pairs the edges join, given the degrees, the
            block counts and the partition.
        ``H_A_G_b``
            The graph given the partition: ``H_k`` + ``H_M`` + ``H_A_G_k_M_b``. The
            single-node method accepts moves on its change alone.
        ``H_W``
            Only when the weights were read under a kernel: the edge weights given
            the partition, one distribution of the kernel per pair of groups. Under
            a continuous kernel it is a density (it can be negative).
        ``num_groups``
            The number of groups of the sample.
        ``density_in``, ``density_out``
            Expected edge weight per node pair inside a group and between groups.
        ``variation_in``, ``variation_out``
            How widely block counts spread around those densities, from 0 (Poisson
            counts) to 1.
        ``degree_correction``
            How unequal the degrees within a group may be, from 0 (every node of a
            group alike in expectation) to 1.
        """
        columns = self.native.samples_columns()
        partitions = columns.pop("partition")
        # One block for the node columns: a column per node would cost pandas
        # seconds per 100 000 nodes to build and consolidate.
        table = pd.concat([pd.DataFrame(columns), pd.DataFrame(partitions, copy=False)], axis=1)
        fixed = [(name, "") for name in columns]
        table.columns = pd.MultiIndex.from_tuples(fixed + [("node", node) for node in self.nodes])
        if "H_W" in self.scalars:
            after = fixed.index(("H_A_G_b", "")) + 1
            table.insert(after, ("H_W", ""), np.asarray(self.native.trace("H_W"), dtype=float))
        return table

    @functools.cached_property
    def samples_per_chain_stored(self) -> list[int]:
        """Samples each chain stored, in chain order: fewer than ``samples_per_chain``
        for chains that ``max_time`` stopped (at least one each)."""
        counts: dict[int, int] = {}
        for chain in self.native.chain_ids():  # samples are stored chain by chain
            counts[chain] = counts.get(chain, 0) + 1
        return list(counts.values())

    @property
    def cut(self) -> bool:
        """True when ``max_time`` stopped the chains before their schedule ended."""
        return any(count < self.samples_per_chain for count in self.samples_per_chain_stored)

    def draws(self, name: str) -> np.ndarray:
        """The values of one per-sample scalar as a (chains, samples) array.

        When ``max_time`` cut the chains short, every chain keeps its first samples,
        as many as the shortest chain stored.
        """
        if name not in self.scalars:
            raise ValueError(f"unknown scalar {name!r}; one of {', '.join(self.scalars)}")
        values = np.asarray(self.native.trace(name), dtype=np.float64)
        counts = self.samples_per_chain_stored
        if all(count == counts[0] for count in counts):
            return values.reshape(len(counts), counts[0])
        shortest = min(counts)
        starts = np.cumsum([0, *counts[:-1]])
        return np.vstack([values[start:start + shortest] for start in starts])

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
        return diagnostics_table({name: self.draws(name) for name in self.scalars})

    def to_arviz(self) -> DataTree:
        """The scalars as ArviZ posterior data with ``chain`` and ``draw`` dimensions.

        Requires the ``arviz`` extra (``pip install 'velt[arviz]'``), ArviZ 1.0 or later.

        Returns
        -------
        xarray.DataTree
            What ``arviz.from_dict`` returns: its ``posterior`` group holds one
            (chain, draw) variable per scalar, ready for ``arviz.summary`` and the
            ArviZ plots.
        """
        try:
            import arviz as az
        except ImportError as error:
            raise ImportError(
                "to_arviz needs ArviZ: install the extra with pip install 'velt[arviz]'"
            ) from error
        if int(az.__version__.split(".")[0]) < 1:
            raise ImportError(
                f"to_arviz needs ArviZ 1.0 or later, not {az.__version__}: upgrade it with "
                "pip install -U 'velt[arviz]'"
            )
        posterior = {name: self.draws(name) for name in self.scalars}
        tree: DataTree = az.from_dict({"posterior": posterior})
        return tree

    def summary(self) -> dict[str, Any]:
        """The fit in one JSON-ready dict: data, schedule, seeds and sample statistics.

        ``mean_description_length`` and ``best_sample_description_length`` are the mean
        and the smallest over the stored samples; ``mdl_description_length`` and
        ``mdl_num_groups`` belong to ``partition`` (so ``mdl_description_length`` is
        ``description_length``). Under merge-split the MDL partition may come from an
        annealed copy of a chain and be shorter than every sample.
        """
        native = self.native.summary()
        best_sample = native.pop("best_description_length")
        return {
            "num_nodes": len(self.nodes),
            "num_edges": self._graph.num_edges,
            "total_weight": float(self._graph.weights.sum()),
            "model": self.model,
            "weight_model": self.weight_model,
            "weight_model_reason": self.weight_choice.reason,
            "weight_model_candidates": dict(self.weight_choice.candidates),
            "degree_correction": self.degree_correction,
            "method": self.method,
            "chains": self.chains,
            "burn": self.burn,
            "samples_per_chain": self.samples_per_chain,
            "sweeps": self.sweeps,
            "thinning": self.thinning,
            "max_time": self.max_time,
            "cut_by_max_time": self.cut,
            "seed": self.seed,
            "native_seed": self.native_seed,
            **native,
            "best_sample_description_length": best_sample,
            "mdl_description_length": self.description_length,
            "mdl_num_groups": len(set(self.partition.values())),
        }

    @overload
    def score_edges(
        self, test_edges: Iterable[Any], f: float | None = None, *, per_edge: Literal[False] = ...
    ) -> float: ...
    @overload
    def score_edges(
        self, test_edges: Iterable[Any], f: float | None = None, *, per_edge: Literal[True]
    ) -> pd.Series | pd.DataFrame: ...
    def score_edges(
        self, test_edges: Iterable[Any], f: float | None = None, *, per_edge: bool = False
    ) -> float | pd.Series | pd.DataFrame:
        """Posterior predictive log-probability of held-out edges, averaged over samples.

        Each sample gives the probability of the held-out edges given its groups,
        parameters and the fitted graph; the score is the log of their mean. Needs a
        fit with ``store_predictive=True``.

        Parameters
        ----------
        test_edges : iterable of (u, v) or (u, v, w)
            Edges between labelled nodes of the fitted graph. Under
            ``weight_model="counts"`` ``w`` (default 1) is read as an edge count,
            like the fitted weights. Under a kernel each edge counts once, and a
            weight ``w`` adds its log-probability (or log-density, for a continuous
            kernel) under the kernel of its pair of groups given the fitted
            weights; for an edge given without a weight only its existence is
            scored.
        f : float, optional
            The size of the held-out graph against the fitted one: the held-out edges
            are expected to weigh ``f`` times the fitted graph's total weight in all.
            None takes their actual total over the fitted total (with ``per_edge``,
            each edge's own weight over it). Give the same ``f`` to compare scores of
            edge sets of different sizes.
        per_edge : bool
            Score each edge alone, as a held-out graph of its own, instead of all of
            them together. Each score then costs a pass over the samples and the nodes.

        Returns
        -------
        float, pandas.Series or pandas.DataFrame
            The log-probability in nats; with ``per_edge``, one per edge, indexed by
            the pair ``(source, target)`` in the order given, so that
            ``scores.sort_values(ascending=False)`` ranks candidate links. For a fit
            with a weight kernel and test edges of which any has a weight,
            ``per_edge`` gives a DataFrame: ``log_probability`` (the whole), ``edge`` (that the edge
            exists) and ``weight`` (its weight, given that it exists; the two add
            up to the whole).

        Raises
        ------
        ValueError
            When the fit stored no predictive data, a node is unknown, or a weight is
            negative or not finite.

        Examples
        --------
        >>> result = velt.fit(graph, store_predictive=True)  # doctest: +SKIP
        >>> result.score_edges([("a", "d"), ("b", "e")], per_edge=True)  # doctest: +SKIP
        source  target
        a       d        -5.2
        b       e        -9.8
        Name: log_probability, dtype: float64
        """
        if not self.stores_predictive:
            raise ValueError(
                "this fit stored no predictive data: fit with store_predictive=True to score edges"
            )
        index = {label: i for i, label in enumerate(self.nodes)}
        pairs: list[tuple[Hashable, Hashable]] = []
        edges: list[tuple[int, int, float]] = []
        any_weight = False
        kernel = self.weight_model if self.weight_model in KERNELS else None
        for k, edge in enumerate(test_edges):
            if len(edge) not in (2, 3):
                raise ValueError(f"test edge {k} is {edge!r}: expected (u, v) or (u, v, w)")
            for node in edge[:2]:
                if node not in index:
                    raise ValueError(f"test edge {k}: node {node!r} is not in the fitted graph")
            w = to_number(edge[2], f"test edge {k}") if len(edge) == 3 else 1.0
            if kernel is not None:
                if not np.isfinite(w):
                    raise ValueError(f"test edge {k} has weight {w!r}: must be finite")
                if len(edge) == 2:
                    w = math.nan  # no weight: the native score reads only that it exists
                any_weight = any_weight or len(edge) == 3
            elif not np.isfinite(w) or w < 0:
                raise ValueError(f"test edge {k} has weight {w!r}: must be finite and non-negative")
            pairs.append((edge[0], edge[1]))
            edges.append((index[edge[0]], index[edge[1]], w))
        if kernel is not None and any_weight:
            return self._score_weighted(edges, pairs, f, kernel, per_edge)
        if kernel is not None:
            edges = [(u, v, 1.0) for u, v, _ in edges]  # each edge once, as fitted
        if not per_edge:
            return float(self.native.log_posterior_predictive(edges, f))
        scores = [float(self.native.log_posterior_predictive([e], f)) for e in edges]
        pair_index = pd.MultiIndex.from_tuples(pairs, names=["source", "target"])
        return pd.Series(scores, index=pair_index, name="log_probability", dtype=np.float64)

    def _score_weighted(
        self, edges: list[tuple[int, int, float]], pairs: list[tuple[Hashable, Hashable]],
        f: float | None, kernel: str, per_edge: bool,
    ) -> float | pd.DataFrame:
        """score_edges for weighted test edges of a fit with a weight kernel."""
        training = self._graph.native_arrays()

        def whole(chosen: list[tuple[int, int, float]]) -> float:
            try:
                return float(
                    self.native.log_posterior_predictive_weighted(chosen, f, training, kernel)
                )
            except RuntimeError as error:
                raise ValueError(str(error)) from None

        if not per_edge:
            return whole(edges)
        rows = []
        for u, v, w in edges:
            total = whole([(u, v, w)])
            exists = float(self.native.log_posterior_predictive([(u, v, 1.0)], f))
            rows.append((total, exists, total - exists))
        pair_index = pd.MultiIndex.from_tuples(pairs, names=["source", "target"])
        return pd.DataFrame(rows, index=pair_index,
                            columns=["log_probability", "edge", "weight"], dtype=np.float64)

    def plot_coincidence(
        self, ax: Axes | None = None, *, partition: Literal["mdl", "consensus"] = "mdl"
    ) -> Axes:
        """See :func:`velt.plots.plot_coincidence`."""
        from velt.plots import plot_coincidence

        return plot_coincidence(self, ax=ax, partition=partition)

    def plot_adjacency(
        self, ax: Axes | None = None, *, partition: Literal["mdl", "consensus"] = "mdl"
    ) -> Axes:
        """See :func:`velt.plots.plot_adjacency`."""
        from velt.plots import plot_adjacency

        return plot_adjacency(self, ax=ax, partition=partition)

    def plot_trace(
        self, name: str = "description_length", ax: Axes | None = None, *,
        partition: Literal["mdl", "consensus"] = "mdl",
    ) -> Axes:
        """See :func:`velt.plots.plot_trace`."""
        from velt.plots import plot_trace

        return plot_trace(self, name, ax=ax, partition=partition)


def format_summary(summary: dict[str, Any]) -> str:
    """The summary dict as aligned ``key: value`` lines."""
    width = max(map(len, summary))
    lines = []
    for key, value in summary.items():
        shown = f"{value:.6g}" if isinstance(value, float) else str(value)
        lines.append(f"{key:<{width}}  {shown}")
    return "\n".join(lines)
