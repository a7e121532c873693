"""``velt.description_length``: scores any partition of a graph under a model."""

from __future__ import annotations

from typing import Any

import _velt

from velt.fitting.names import ModelName
from velt.fitting.options import Model
from velt.fitting.partitions import PartitionLike, group_numbers
from velt.io.forms import to_graph_data
from velt.io.graph_data import read_as_covariates
from velt.fitting.weights import (
    candidate_kernels, check_support, reads_covariates, unweighted, weight_model_name,
)


def description_length(
    graph: Any,
    partition: PartitionLike,
    *,
    model: ModelName = "velt",
    degree_correction: bool = True,
    weight: str | None = "weight",
    weight_model: str = "auto",
    source: str = "source",
    target: str = "target",
) -> float:
    """Full description length of a partition, in nats, at its best parameters.

    The partition's own cost, the degrees, the block counts and the adjacency
    (``H_A_b``), with the model's free continuous parameters (densities, and the
    variations or degree correction where the model samples them) set to the values
    that minimise it. Lower is better, so partitions from any tool (velt's own, a
    planted truth, another method's) can be compared under one model.

    Parameters
    ----------
    graph : graph-like
        Any graph form ``velt.fit`` accepts.
    partition : mapping, sequence or list of sets
        Node label → group (any hashable; a pandas Series indexed by node label
        too), one group per node in the graph's node
        order (as ``velt.fit`` numbers them), or a list of node sets, as
        ``FitResult.communities()`` and networkx's community functions return them.
    model : str
        A model name of ``velt.fit``.
    degree_correction : bool
        As in ``velt.fit``.
    weight, source, target : str
        As in ``velt.fit``.
    weight_model : str
        How to read the weights, as in ``velt.fit``: "counts" (edge counts), a
        kernel ("exponential", "normal", "lognormal", "geometric", "poisson",
        "binomial"), which adds the weight term ``H_W``, or "auto" (default): the
        lowest length of this partition under the kernels that can hold the
        weights (the candidates of ``velt.fit``'s "auto"; none when the weights
        are all equal). Pass the kernel a fit chose (``result.weight_model``) to
        score partitions on exactly its terms. Under a continuous kernel the length
        is a density: compare it only with lengths under continuous kernels of the
        same weights.

    Returns
    -------
    float
        The description length in nats.

    Raises
    ------
    TypeError
        For a partition of none of these forms.
    ValueError
        For an unknown model, a partition that misses a node, names a node twice or
        one not in the graph, or has the wrong length, or a graph ``velt.fit`` refuses.

    Examples
    --------
    >>> import networkx as nx, velt
    >>> g = nx.karate_club_graph()
    >>> clubs = {v: g.nodes[v]["club"] for v in g}
    >>> velt.description_length(g, clubs) > 0
    True
    """
    Model().check("model", model)
    weight_model = weight_model_name(weight_model)
    with read_as_covariates(reads_covariates(weight, weight_model)):
        data = to_graph_data(graph, weight=weight, source=source, target=target)
    groups = group_numbers(partition, data, "partition")
    kernels = ["counts"]
    if reads_covariates(weight, weight_model):
        w = data.weights
        if w.size == 0 or bool((w == w[0]).all()):
            data = unweighted(data)
        elif weight_model == "auto":
            kernels = candidate_kernels(w)
        else:
            check_support(data, weight_model)
            kernels = [weight_model]
    edges = data.native_arrays()
    return min(
        float(_velt.description_length(
            data.num_nodes, edges, groups, model=model,
            degree_correction=bool(degree_correction), weight_model=kernel,
        ))
        for kernel in kernels
    )
