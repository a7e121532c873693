"""``velt.minimize``: a quick point estimate of the groups, without sampling."""

from __future__ import annotations

from collections.abc import Hashable, Mapping, Sequence
from typing import Any

import pandas as pd

import _velt

from velt._edges import read_as_covariates
from velt._inputs import to_graph_data
from velt._options import Model
from velt._partitions import node_sets, numbered_by_size, starting_groups
from velt._progress import progress_bar
from velt._seeds import resolve_seed
from velt._weights import WeightChoice, choose_weights, reads_covariates, weight_model_name


class MinimizeResult:
    """The partition :func:`velt.minimize` found, under the caller's node labels.

    Attributes
    ----------
    partition : dict
        Node label → group (0 … ``num_groups`` − 1), numbered by size: 0 is the
        largest, and group ``k`` is ``communities()[k]``.
    description_length : float
        Its full description length ``H_A_b`` in nats, at the fitted parameters.
    num_groups : int
        The number of groups.
    terms : dict
        The parts of the description length: ``H_b`` (the partition), ``H_k`` (the
        degrees given the groups), ``H_M`` (the block edge counts), ``H_A_G_k_M_b``
        (the edges given all of those), their sum without ``H_b``, ``H_A_G_b``, and
        ``H_W``, the edge weights given the groups (0 without a weight kernel).
    weight_model : str
        How the weights were read: "counts", "none" (no weight term) or a kernel.
    weight_choice : WeightChoice
        The same with the reason, and for "auto" each candidate kernel's minimised
        description length (``weight_choice.candidates``).
    parameters : dict
        The five continuous parameters at which it was scored.
    levels : pandas.DataFrame
        One row per level, in the order evaluated: ``num_groups``,
        ``description_length`` and ``search`` (False for the levels of the descent
        from the start, True for the points of the search around the best level).
    seed, model, degree_correction
        The settings of the call; the same seed repeats it exactly.
    """

    def __init__(self, native: dict[str, Any], labels: Sequence[Hashable], seed: int,
                 model: str, degree_correction: bool,
                 weight_choice: WeightChoice | None = None) -> None:
        self.partition: dict[Hashable, int] = dict(
            zip(labels, numbered_by_size(native["partition"])))
        self.description_length = float(native["description_length"])
        self.num_groups = int(native["num_groups"])
        self.terms: dict[str, float] = dict(native["terms"])
        self.parameters: dict[str, float] = dict(native["parameters"])
        self.levels = pd.DataFrame(
            native["levels"], columns=["num_groups", "description_length", "search"]
        )
        self.seed = seed
        self.model = model
        self.degree_correction = degree_correction
        self.weight_choice = weight_choice or WeightChoice("counts", "weights read as edge counts")
        self.weight_model = self.weight_choice.weight_model

    def __repr__(self) -> str:
        return (f"<velt.MinimizeResult: {len(self.partition)} nodes, {self.num_groups} groups, "
                f"description length {self.description_length:.2f} nats>")

    def communities(self) -> list[set[Hashable]]:
        """The groups as a list of node sets, largest first (as networkx returns them)."""
        return node_sets(self.partition)


def minimize(
    graph: Any,
    *,
    model: str = "velt",
    weight: str | None = "weight",
    weight_model: str = "auto",
    degree_correction: bool = True,
    seed: int | None = None,
    progress: bool = True,
    initial_partition: Mapping[Hashable, Hashable] | Sequence[Hashable] | None = None,
    source: str = "source",
    target: str = "target",
) -> MinimizeResult:
    """The partition with the smallest description length that a quick search finds.

    A point estimate of the groups, for large graphs or a first look: no chains, no
    uncertainty. From one node per group (or ``initial_partition``) a multilevel
    search merges groups level by level (each group choosing, among the group of a
    random neighbour, groups two hops away and one random group, the merge that lowers the full
    description length most, until the number of groups has fallen by a factor 1.3),
    refines each level with node moves that only lower the description length, fits
    the model's continuous parameters, and finally searches the number of groups
    between the best level's two neighbours. :func:`velt.fit` starts every chain of
    its default method from such a run.

    Parameters
    ----------
    graph : graph-like
        Any graph form :func:`velt.fit` accepts.
    model, weight, weight_model, degree_correction, source, target
        As in :func:`velt.fit`. Under "auto" the search runs once per candidate
        kernel and the lowest description length wins (``weight_choice``).
    seed : int or None
        Seed in [0, 2**64); None draws one, recorded as ``result.seed``. The search
        draws from the engines of chain 0 of ``velt.fit`` with the same seed, so it
        ends where that chain starts.
    progress : bool
        Show the levels as they end (tqdm, terminal or notebook).
    initial_partition : mapping or sequence, optional
        Start from these groups (as in :func:`velt.fit`) instead of one node per group.

    Returns
    -------
    MinimizeResult
        ``partition``, ``communities()``, ``description_length``, ``num_groups``, the
        description-length ``terms``, the ``parameters`` and the per-level ``levels``.

    Raises
    ------
    TypeError, ValueError
        As :func:`velt.fit` for the graph and the options.
    KeyboardInterrupt
        On Ctrl-C, at the end of the current level.

    Notes
    -----
    Cost: each level scores a few merges per group (a merge is read from the two
    groups' block-count rows) and makes at most ten sweeps of node moves, O(E) each
    for E edges; the levels divide the number of groups by 1.3 and stop two levels
    past the best, so the whole grows about linearly with the number of edges (times
    the logarithm of the number of nodes at worst). ``bench/partition_recovery.py``
    measures it against graph-tool's ``minimize_blockmodel_dl``: about 1 s for 5 000
    nodes and 50 000 edges, where that takes 20 s or more.

    Examples
    --------
    >>> import networkx as nx, velt
    >>> estimate = velt.minimize(nx.karate_club_graph(), seed=1)  # doctest: +SKIP
    >>> estimate.communities()  # doctest: +SKIP
    """
    model = Model().check("model", model)
    weight_model = weight_model_name(weight_model)
    user_seed = resolve_seed(seed)
    with read_as_covariates(reads_covariates(weight, weight_model)):
        data = to_graph_data(graph, weight=weight, source=source, target=target)
    data, choice = choose_weights(data, weight, weight_model, model=model,
                                  degree_correction=bool(degree_correction), seed=user_seed)
    start = starting_groups(initial_partition, data)
    bar = progress_bar("velt merging", "level") if progress else None

    def after_level(num_groups: int, description_length: float, search: bool) -> None:
        if bar is not None:
            bar.set_description("velt searching" if search else "velt merging", refresh=False)
            bar.set_postfix_str(f"{num_groups} groups, {description_length:.6g} nats",
                                refresh=False)
            bar.update(1)

    try:
        native = _velt.minimize(
            data.num_nodes, data.native_arrays(), model=model,
            degree_correction=bool(degree_correction), seed=user_seed,
            initial_partition=start, callback=after_level,
            weight_model=choice.native_name,
        )
    finally:
        if bar is not None:
            bar.close()
    return MinimizeResult(native, data.labels, user_seed, model, bool(degree_correction), choice)

