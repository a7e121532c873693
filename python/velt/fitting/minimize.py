"""``velt.minimize``: a quick point estimate of the groups, without sampling."""

from __future__ import annotations

from collections.abc import Hashable, Mapping, Sequence
from typing import Any

import _velt

from velt.fitting.options import Model
from velt.fitting.partitions import starting_groups
from velt.fitting.progress import progress_bar
from velt.fitting.seeds import resolve_seed
from velt.fitting.weights import choose_weights, reads_covariates, weight_model_name
from velt.io.forms import to_graph_data
from velt.io.graph_data import read_as_covariates
from velt.results.minimize_result import MinimizeResult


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
    measures it against graph-tool's ``minimize_blockmodel_dl``: on a planted graph of
    5 000 nodes and 25 000 edges, 1.6 s of CPU without weights, where that takes 20 s.
    Whole-number weights under "auto" take 6.5 s: the choice first minimises under
    each of three kernels.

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
    # "auto" may already have made the very run asked for, under the kernel it chose.
    runs: dict[str, dict] = {}
    data, choice = choose_weights(data, weight, weight_model, model=model,
                                  degree_correction=bool(degree_correction), seed=user_seed,
                                  runs=runs)
    start = starting_groups(initial_partition, data)
    bar = progress_bar("velt merging", "level") if progress else None

    def after_level(num_groups: int, description_length: float, search: bool) -> None:
        if bar is not None:
            bar.set_description("velt searching" if search else "velt merging", refresh=False)
            bar.set_postfix_str(f"{num_groups} groups, {description_length:.6g} nats",
                                refresh=False)
            bar.update(1)

    try:
        native = runs.get(choice.weight_model) if not start else None
        if native is None:
            native = _velt.minimize(
                data.num_nodes, data.native_arrays(), model=model,
                degree_correction=bool(degree_correction), seed=user_seed,
                initial_partition=start, callback=after_level,
                weight_model=choice.native_name,
            )
        else:
            for level in native["levels"]:
                after_level(*level)
    finally:
        if bar is not None:
            bar.close()
    return MinimizeResult(native, data.labels, user_seed, model, bool(degree_correction), choice)

