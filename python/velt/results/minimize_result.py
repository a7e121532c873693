"""The result of ``velt.minimize``: one partition, its description length and its levels."""

from __future__ import annotations

from collections.abc import Hashable, Sequence
from typing import Any

import pandas as pd

from velt.fitting.partitions import node_sets, numbered_by_size
from velt.fitting.weights import WeightChoice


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
