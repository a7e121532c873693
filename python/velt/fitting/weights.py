"""How edge weights are read: as edge counts, or as covariates of the groups.

Under ``"counts"`` a weight of 3 is three parallel edges (fractional weights are
rounded). Under a kernel the topology holds each present edge once and the weights
are drawn, pair of groups by pair of groups, from one distribution of that kernel
(its parameter integrated over a prior set from the data), which adds the weight
term ``H_W`` to the description length. ``"auto"`` minimises the description
length under every kernel that can hold the weights and keeps the lowest.
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field, replace
from typing import Any

import numpy as np

import _velt

from velt.io.graph_data import GraphData, edge_name

#: Every value of ``weight_model``; the kernels follow "auto" and "counts".
WEIGHT_MODELS = (
    "auto", "counts", "exponential", "normal", "lognormal", "geometric", "poisson", "binomial",
)
KERNELS = WEIGHT_MODELS[2:]
#: What each kernel needs of a weight, as its refusal says it.
SUPPORT = {
    "exponential": "a non-negative number",
    "normal": "a finite number",
    "lognormal": "a positive number",
    "geometric": "a whole non-negative number",
    "poisson": "a whole non-negative number",
    "binomial": "a whole number from 0 to 2147483647",
}
#: Sums of weights and of their squares must stay finite.
MAX_WEIGHT = 1e100
#: The binomial's number of trials, the largest weight, is a 32-bit int.
MAX_TRIALS = 2**31 - 1


@dataclass(frozen=True)
class WeightChoice:
    """How a fit read its weights.

    ``weight_model`` is "counts", "none" (no weight term: an unweighted graph, or
    one whose weights are all equal) or the kernel used; ``reason`` says why, and
    ``candidates`` holds, for "auto", each candidate kernel's minimised
    description length in nats.
    """

    weight_model: str
    reason: str
    candidates: dict[str, float] = field(default_factory=dict)

    @property
    def native_name(self) -> str:
        """The name the native core takes: a kernel, or "counts" for no weight term."""
        return self.weight_model if self.weight_model in KERNELS else "counts"


def weight_model_name(value: Any) -> str:
    """The canonical ``weight_model`` (any case); TypeError or ValueError otherwise."""
    if not isinstance(value, str):
        raise TypeError(f"weight_model must be a string, not {type(value).__name__}")
    name = value.lower().replace("-", "").replace("_", "")
    if name not in WEIGHT_MODELS:
        raise ValueError(f"unknown weight_model {value!r}; one of {', '.join(WEIGHT_MODELS)}")
    return name


def reads_covariates(weight: str | None, weight_model: str) -> bool:
    """Whether the graph's weights are read as covariates (no rounding, signs kept)."""
    return weight is not None and weight_model != "counts"


def candidate_kernels(weights: np.ndarray) -> list[str]:
    """The kernels that can hold these weights, as "auto" tries them: negative
    weights: normal; fractions: exponential, log-normal (all positive) and normal;
    whole numbers: geometric, Poisson and binomial."""
    if (np.abs(weights) > MAX_WEIGHT).any():
        return ["normal"]  # refused by check_support, naming the edge
    if (weights < 0).any():
        return ["normal"]
    if (np.floor(weights) != weights).any():
        kernels = ["exponential", "lognormal", "normal"]
        return kernels if (weights > 0).all() else ["exponential", "normal"]
    if (weights > MAX_TRIALS).any():
        return ["geometric", "poisson"]
    return ["geometric", "poisson", "binomial"]


def check_support(data: GraphData, kernel: str) -> None:
    """Refuses, naming the first edge and the kernel, a weight outside its support."""
    w = data.weights
    need = SUPPORT[kernel]
    huge = np.abs(w) > MAX_WEIGHT
    if huge.any():
        bad, need = huge, "a number of magnitude at most 1e100"
    elif kernel == "exponential":
        bad = w < 0
    elif kernel == "lognormal":
        bad = w <= 0
    elif kernel in ("geometric", "poisson"):
        bad = (w < 0) | (np.floor(w) != w)
    elif kernel == "binomial":
        bad = (w < 0) | (np.floor(w) != w) | (w > MAX_TRIALS)
    else:
        bad = np.zeros(w.shape, dtype=bool)
    if bad.any():
        k = int(np.argmax(bad))
        raise ValueError(
            f"edge {edge_name(data.labels, int(data.sources[k]), int(data.targets[k]))} has "
            f"weight {float(w[k])!r}, but the {kernel} weight model needs {need}"
        )


def unweighted(data: GraphData) -> GraphData:
    """The same edges, each of weight 1: the topology alone."""
    return replace(data, weights=np.ones_like(data.weights))


def choose_weights(
    data: GraphData,
    weight: str | None,
    weight_model: str,
    *,
    model: str,
    degree_correction: bool,
    seed: int,
    runs: dict[str, dict] | None = None,
) -> tuple[GraphData, WeightChoice]:
    """The graph as the native core takes it and how its weights are read.

    ``data`` was read as covariates when ``reads_covariates`` holds. "auto" keeps
    the candidate kernel with the lowest description length, as
    ``compared_kernels`` finds them; ``runs``, if given, receives their
    minimiser results that equal a full ``_velt.minimize`` from one node per group.
    """
    if weight_model == "counts":
        return data, WeightChoice("counts", "weights read as edge counts (weight_model=\"counts\")")
    if weight is None:
        return data, WeightChoice("none", "unweighted graph (weight=None): no weight term")
    w = data.weights
    if w.size == 0 or bool((w == w[0]).all()):
        shown = f" ({float(w[0])!r})" if w.size else ""
        return unweighted(data), WeightChoice(
            "none", f"every edge weight is equal{shown}: no weight term"
        )
    if weight_model != "auto":
        check_support(data, weight_model)
        return data, WeightChoice(weight_model, f"asked for (weight_model=\"{weight_model}\")")

    kernels = candidate_kernels(w)
    check_support(data, kernels[0])
    edges = data.native_arrays()

    # One after another, in this thread: a new thread's first native call
    # allocates thread-local tables, and glibc ends the process when that fails
    # under a memory limit.
    if len(kernels) == 1:
        lengths = {kernels[0]: math.nan}
    else:
        lengths = compared_kernels(data.num_nodes, edges, kernels, model=model,
                                   degree_correction=degree_correction, seed=seed, runs=runs)
    best = min(kernels, key=lambda k: (math.isnan(lengths[k]), lengths[k]))
    kind = ("negative" if (w < 0).any()
            else "fractional" if (np.floor(w) != w).any() else "whole-number")
    if len(kernels) == 1:
        reason = f"{best}: the only kernel for {kind} weights"
        lengths = {}
    else:
        reason = (f"{best}: the lowest minimised description length among "
                  f"{', '.join(kernels)} for {kind} weights")
    return data, WeightChoice(best, reason, lengths)



def compared_kernels(
    num_nodes: int,
    edges: Any,
    kernels: list[str],
    *,
    model: str,
    degree_correction: bool,
    seed: int,
    runs: dict[str, dict] | None = None,
) -> dict[str, float]:
    """Each kernel's lowest description length over a few minimised partitions.

    The minimiser (seeded with ``seed``) runs under each kernel, without
    restarts: a comparison of kernels needs no more. Under the first kernel it
    runs once per merge guide (neighbours, heaviest edges, lightest edges; fewer
    on large graphs, as its restarts allow), since weights that alone carry the
    groups need a guided run. Every partition found is then scored under every
    kernel, so a kernel whose own run missed such groups is judged on them too.
    Runs that the graph's size caps as a default call would (from about 25 000
    edges on, one run) go into ``runs`` by kernel: they are that call's result.
    """
    partitions = []
    for turn, kernel in enumerate(kernels):
        max_runs = 3 if turn == 0 else 1
        native = _velt.minimize(
            num_nodes, edges, model=model, degree_correction=degree_correction,
            seed=seed, weight_model=kernel, max_runs=max_runs,
        )
        partitions.append(native["partition"])
        if runs is not None and native["runs_allowed"] <= max_runs:
            runs[kernel] = native
    return {
        kernel: min(
            _velt.description_length(num_nodes, edges, partition, model,
                                     degree_correction, kernel)
            for partition in partitions
        )
        for kernel in kernels
    }
