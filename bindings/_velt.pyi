"""Type stubs for the velt extension module."""

from typing import Any, Callable, Literal, Mapping, Optional, Sequence, TypedDict, Union

import numpy as np
import numpy.typing as npt
import pandas as pd

class EdgeArrays:
    sources: npt.NDArray[np.int64]
    targets: npt.NDArray[np.int64]
    weights: npt.NDArray[np.float64]
    def __init__(
        self, sources: npt.ArrayLike, targets: npt.ArrayLike, weights: npt.ArrayLike
    ) -> None: ...
    def __len__(self) -> int: ...

Edges = Union[EdgeArrays, Sequence[tuple[int, int, float]]]

def split_edge_text(
    data: bytes,
    start: int,
    delimiter: str,
    columns: int,
    source: int,
    target: int,
    weight: int,
) -> Optional[
    tuple[
        npt.NDArray[np.int64],
        npt.NDArray[np.int64],
        list[str],
        npt.NDArray[np.int64],
        list[str],
    ]
]: ...

class MCMC:
    def __init__(
        self,
        neighbors: Sequence[Mapping[int, float]],
        partition: Sequence[int],
        num_groups: int,
        num_groups_fixed: bool = False,
        assortative: bool = True,
        variation_in: float = 1.0,
        variation_in_fixed: bool = False,
        variation_out: float = 1.0,
        variation_out_fixed: bool = False,
        degree_correction: float = 1.0,
        degree_correction_fixed: bool = False,
        seed: int = 0,
        density_in: float = -1.0,
        density_out: float = -1.0,
    ) -> None: ...
    @property
    def num_groups(self) -> int: ...
    @property
    def density_in(self) -> float: ...
    @property
    def density_out(self) -> float: ...
    @property
    def variation_in(self) -> float: ...
    @property
    def variation_out(self) -> float: ...
    @property
    def degree_correction(self) -> float: ...
    @property
    def H_A_b(self) -> float: ...
    @property
    def H_b(self) -> float: ...
    @property
    def H_M(self) -> float: ...
    @property
    def H_k(self) -> float: ...
    @property
    def H_A_G_k_M_b(self) -> float: ...
    @property
    def H_A_G_b(self) -> float: ...
    @property
    def partition(self) -> list[int]: ...
    @property
    def time_H_k(self) -> float: ...
    @property
    def time_H_M(self) -> float: ...
    @property
    def time_H_A_G_k_M_b(self) -> float: ...
    @property
    def time_single_site_proposals(self) -> float: ...
    @property
    def time_merge_proposals(self) -> float: ...
    @property
    def time_split_proposals(self) -> float: ...
    @property
    def time_parameter_proposals(self) -> float: ...
    def MCMC_sweep(self, beta: float = 1.0) -> None: ...
    def check_state_bookkeeping(self, throw_error: bool = True) -> None: ...

class FitResult:
    @property
    def num_nodes(self) -> int: ...
    @property
    def num_samples(self) -> int: ...
    def chain_ids(self) -> list[int]: ...
    def trace(self, name: str) -> list[float]: ...
    def __getstate__(self) -> dict[str, Any]: ...
    def __setstate__(self, state: dict[str, Any]) -> None: ...
    def mdl_value(self) -> float: ...
    def mdl_partition(self) -> list[int]: ...
    def summary(self) -> dict[str, float]: ...
    def samples_df(self) -> pd.DataFrame: ...
    def samples_columns(self) -> dict[str, np.ndarray]: ...
    def consensus_partition(
        self, method: Literal["cheaper", "shared-pairs", "contingency"] = "cheaper"
    ) -> list[int]: ...
    def coincidence_matrix(self) -> np.ndarray: ...
    def coincidence_sparse(self) -> tuple[np.ndarray, np.ndarray, np.ndarray]: ...
    def coincidence_between_groups(self, groups: Sequence[int], num_groups: int) -> np.ndarray: ...
    @property
    def origin(self) -> dict[str, str]: ...
    def coincidence_submatrix(self, nodes: Sequence[int]) -> np.ndarray: ...
    def log_posterior_predictive(
        self, test_edges: Sequence[tuple[int, int, float]], f: Optional[float] = None
    ) -> float: ...

def fit_backend(
    num_nodes: int,
    edges: Edges,
    model: str = "velt",
    degree_correction: bool = True,
    sweeps: int = 100,
    burn_sweeps: int = 100,
    num_chains: int = 2,
    samples_per_chain: int = 1,
    thinning: int = 1,
    seed: int = 0,
    show_progress: bool = False,
    initial_partition: Sequence[int] = ...,
    num_groups_fixed: bool = False,
    store_posterior_predictive_data: bool = False,
    method: str = "single-node",
) -> FitResult: ...
def check_model(model: str) -> None: ...
def description_length(
    num_nodes: int,
    edges: Edges,
    partition: Sequence[int],
    model: str = "velt",
    degree_correction: bool = True,
    weight_model: str = "counts",
) -> float: ...
def log_posterior_predictive_at_point(
    num_nodes: int,
    train_edges: Sequence[tuple[int, int, float]],
    test_edges: Sequence[tuple[int, int, float]],
    partition: Sequence[int],
    density_in: float,
    density_out: float,
    concentration_in: float,
    concentration_out: float,
    degree_correction_concentration: float,
    f: float,
) -> float: ...
def combine_results(results: Sequence[FitResult]) -> FitResult: ...

SAMPLE_TABLE_COLUMNS: tuple[str, ...]

class MinimizeOutcome(TypedDict):
    partition: list[int]
    num_groups: int
    description_length: float
    terms: dict[str, float]
    parameters: dict[str, float]
    levels: list[tuple[int, float, bool]]

def minimize(
    num_nodes: int,
    edges: Edges,
    *,
    model: str = "velt",
    degree_correction: bool = True,
    seed: int = 0,
    initial_partition: Sequence[int] = ...,
    callback: Optional[Callable[[int, float, bool], None]] = None,
    weight_model: str = "counts",
    max_runs: int = 0,
) -> MinimizeOutcome: ...

class JobProgress(TypedDict):
    warmup_done: int
    warmup_total: int
    samples_done: int
    samples_total: int
    sweeps_done: list[int]
    sweeps_total: int
    finished: bool

class FitJob:
    def __init__(
        self,
        num_nodes: int,
        edges: Edges,
        *,
        model: str = "velt",
        degree_correction: bool = True,
        sweeps: int = 100,
        burn_sweeps: int = 100,
        samples_per_chain: int = 1,
        thinning: int = 1,
        chains: Sequence[int] = [0, 1],
        seed: int = 0,
        seeding: Literal["offset", "sequence"] = "offset",
        initial_partition: Sequence[int] = ...,
        num_groups_fixed: bool = False,
        store_posterior_predictive_data: bool = False,
        method: Literal["single-node", "merge-split"] = "single-node",
        max_time: float = 0.0,
        adaptive_burn: bool = False,
        weight_model: str = "counts",
    ) -> None: ...
    def start(self) -> None: ...
    def progress(self) -> JobProgress: ...
    def wait(self, timeout: float) -> bool: ...
    def cancel(self) -> None: ...
    def result(self) -> FitResult: ...
