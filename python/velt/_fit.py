"""``velt.fit``: validates the options, converts the graph, runs the chains."""

from __future__ import annotations

import numbers
import warnings
from collections.abc import Hashable, Mapping, Sequence
from concurrent.futures import Executor
from typing import Any

import numpy as np

from velt._diagnostics import rhat
from velt._edges import PACKAGE_DIRECTORY, GraphData
from velt._executor import run_chains_on_executor
from velt._inputs import to_graph_data
from velt._result import FitResult
from velt._run import RunOptions, run_chains
from velt._seeds import resolve_seed

#: R-hat above this for the description length or the group count means the chains
#: disagree.
RHAT_WARNING = 1.05
#: The native sampler counts sweeps and samples, also summed over the chains, in
#: 32-bit integers.
COUNT_LIMIT = 2**31 - 1


def fit(
    graph: Any,
    *,
    model: str = "velt",
    weight: str | None = "weight",
    degree_correction: bool = True,
    chains: int = 4,
    burn: int = 300,
    samples: int = 100,
    sweeps: int = 2,
    thinning: int = 1,
    seed: int | None = None,
    progress: bool = True,
    executor: Executor | None = None,
    initial_partition: Mapping[Hashable, Hashable] | Sequence[Hashable] | None = None,
    num_groups_fixed: bool = False,
    store_predictive: bool = False,
    method: str = "single-node",
    source: str = "source",
    target: str = "target",
) -> FitResult:
    """Fit a stochastic block model to a weighted undirected graph by MCMC.

    Runs ``chains`` independent Markov chains in parallel threads (at most one per
    core). Each chain makes
    ``burn`` warm-up sweeps (one sweep proposes a move per node), then stores
    ``samples`` samples, ``sweeps`` sweeps apart (plus ``thinning`` - 1 further sweeps
    after each). Every chain therefore costs ``burn + samples * (sweeps + thinning - 1)``
    sweeps: 500 with the defaults.

    Parameters
    ----------
    graph : graph-like
        One of:

        - a networkx ``Graph`` (edge attribute ``weight``, missing means 1); directed
          graphs and multigraphs raise ``TypeError``;
        - a SciPy sparse array or matrix, or a NumPy 2-D array: a square symmetric
          adjacency matrix whose upper triangle, diagonal included, gives the edges;
        - a pandas ``DataFrame`` edge list with ``source``, ``target`` and (optionally)
          ``weight`` columns;
        - an iterable of ``(u, v)`` or ``(u, v, w)`` tuples;
        - a path to a ``.csv`` or ``.tsv`` edge list with a header row, a ``.graphml``
          or a ``.gml`` file.

        Node labels may be any hashable; results are keyed by them, exactly as
        written (a file's " a" and "a" are two nodes). Repeated node pairs add up;
        pairs of total weight 0 are no edges. A weight written as text must be a
        plain decimal number (ASCII digits, optional sign, point and exponent) on
        every path; a weight with a minus sign (-0 too) and complex values are
        refused, and so are strings in place of edges and repeated column names.
    model : str
        The model name (case-insensitive), see the README's table: "velt" (default),
        "general_velt", "simple_velt", "hybrid_velt", "planted_partition",
        "traditional_SBM", "traditional_GDCSBM", "microcanonical_SBM", ...
    weight : str or None
        The edge attribute or column holding weights; None fits the unweighted graph.
        velt counts edge multiplicities: weights are rounded to whole numbers, with a
        ``UserWarning`` when any is not whole.
    degree_correction : bool
        Start the degree correction at 0.5 (True) or 0 (False).
    chains : int
        Number of independent chains. Local chains share a pool of at most as many
        threads as the machine has cores, so any count that fits in memory runs;
        chain ``j``'s samples do not depend on the pool.
    burn : int
        Warm-up sweeps per chain, discarded.
    samples : int
        Samples stored per chain.
    sweeps : int
        Sweeps between two stored samples.
    thinning : int
        Passed to the native sampler: ``thinning`` - 1 extra sweeps after each sample.
    seed : int or None
        Seed in [0, 2**64). None draws one, recorded as ``result.seed``; the same seed
        (and options) repeats the fit exactly, and different seeds share no chain.
    progress : bool
        Show a tqdm progress bar (terminal or notebook).
    executor : concurrent.futures.Executor, optional
        Run each chain as one task of this executor instead of in local threads:
        a ``ThreadPoolExecutor`` or ``ProcessPoolExecutor``, Dask's
        ``Client.get_executor()``, mpi4py's ``MPIPoolExecutor`` (for Ray, see the
        README's three-line adapter). The result equals the local fit's sample for
        sample. velt must be installed where the tasks run. The progress bar then
        counts finished chains. See Notes for the data each task carries.
    initial_partition : mapping or sequence, optional
        Starting groups, node label → group (any hashable), or one group per node in
        the fit's node order. By default every chain starts from its own random
        partition into about sqrt(n) groups.
    num_groups_fixed : bool
        Keep the number of groups of the starting partition.
    store_predictive : bool
        Keep the block counts of every sample so that ``result.score_edges`` works
        (memory: groups² integers per sample).
    method : str
        "single-node" (default) keeps the original sampler: one node at a time,
        accepted on the description length of the graph given the partition, so
        chains drift towards many small groups. "merge-split" samples the full
        description length (the partition's own cost included) with Hastings-
        corrected node moves and merges and splits of groups, starts from one
        group, and offers the end states of annealed copies of each chain as MDL
        candidates (``partition``, ``description_length``) without adding them to
        the samples. Use "merge-split" to find the groups the model prefers; see
        the README for what each method samples.
    source, target : str
        Column names of a DataFrame or CSV/TSV edge list.

    Returns
    -------
    FitResult
        Partitions, consensus, coincidence, sample table, diagnostics, plots.

    Raises
    ------
    TypeError
        For an unsupported graph type, a directed graph or a multigraph.
    ValueError
        For invalid options, a malformed graph or file (naming the edge or line),
        weights that are negative, NaN or infinite, weights that all round to 0, or a
        graph without edges (an empty file, no nodes, or only weights of 0).
    KeyboardInterrupt
        On Ctrl-C: every chain stops at the end of its current sweep first (with an
        executor: tasks not started are cancelled, see Notes).
    MemoryError
        When the chains' samples or samplers do not fit in memory; the chains that
        ran are stopped and the interpreter carries on.

    Warns
    -----
    UserWarning
        When weights were rounded, and when the chains disagree: R-hat of the
        description length or of the number of groups above 1.05.

    Notes
    -----
    Cost: a sweep makes one proposal per node, and its time grows with the node's
    degree and with the non-empty block counts of the groups it touches, so it
    depends on where the chains wander as well as on the graph. Measured with
    ``bench/bench_fit_defaults.py`` (4 chains sharing 2 cores), the defaults
    (4 chains x 500 sweeps) take under a second on the 77-node Les Misérables
    network, about 8 s on a 1 000-node planted-partition graph of mean degree 10 and
    about 50 s on a 3 000-node one, under the default model. Fewer or more sweeps
    (``burn``, ``samples``, ``sweeps``) change the time in proportion; the R-hat
    warning says when they were too few.
    Samples stored: ``chains * samples`` (400); ``result.coincidence`` and
    ``result.consensus`` cost samples x nodes².

    With an executor, each task carries its chain index, the edges (24 bytes per
    edge; node labels stay in the caller), the starting partition if given and the
    options; on Dask these are scattered to every worker once and a task carries only
    a reference to them. A task sends back its chain's samples: 4 bytes per node and
    about 120 bytes per sample (plus the block counts with ``store_predictive``). A
    failing chain raises its own exception with a note naming the chain; a failure
    or Ctrl-C cancels the tasks that have not started and stops the chains running
    in this process or on Dask workers.

    Examples
    --------
    >>> import networkx as nx, velt
    >>> result = velt.fit(nx.karate_club_graph(), seed=1)  # doctest: +SKIP
    >>> result.communities()  # doctest: +SKIP

    The same fit with its chains on a Dask cluster:

    >>> from dask.distributed import Client  # doctest: +SKIP
    >>> with Client() as client:  # doctest: +SKIP
    ...     result = velt.fit(nx.karate_club_graph(), seed=1,
    ...                       executor=client.get_executor())
    """
    for name, value, least in (
        ("chains", chains, 1),
        ("burn", burn, 0),
        ("samples", samples, 1),
        ("sweeps", sweeps, 1),
        ("thinning", thinning, 1),
    ):
        if isinstance(value, bool) or not isinstance(value, numbers.Integral):
            raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
        if value < least:
            raise ValueError(f"{name} must be at least {least}, got {value}")
        if value > COUNT_LIMIT:
            raise ValueError(f"{name} must be at most {COUNT_LIMIT}, got {value}")
    for name, per_chain in (("burn", burn), ("samples", samples)):
        if int(chains) * int(per_chain) > COUNT_LIMIT:
            raise ValueError(
                f"chains x {name} must be at most {COUNT_LIMIT}, got {chains} x {per_chain}"
            )
    for name, text in (("model", model), ("method", method)):
        if not isinstance(text, str):
            raise TypeError(f"{name} must be a string, not {type(text).__name__}")
    user_seed = resolve_seed(seed)
    data = to_graph_data(graph, weight=weight, source=source, target=target)
    if data.num_edges == 0:
        # Groups are read from edges: without one, every partition explains the
        # graph equally and the samples would only echo the prior.
        raise ValueError(
            f"the graph has no edges ({data.num_nodes} nodes): velt needs at least one "
            "edge of weight 1 or more to fit"
        )
    options = RunOptions(
        model=model,
        degree_correction=bool(degree_correction),
        sweeps=int(sweeps),
        burn=int(burn),
        samples=int(samples),
        thinning=int(thinning),
        seed=user_seed,
        initial_partition=_starting_groups(initial_partition, data),
        num_groups_fixed=bool(num_groups_fixed),
        store_predictive=bool(store_predictive),
        method=method,
    )
    chain_ids = list(range(int(chains)))
    if executor is None:
        native = run_chains(data, chain_ids, options, progress=progress)
    else:
        native = run_chains_on_executor(executor, data, chain_ids, options, progress=progress)
    result = FitResult(native, data, options, seed=user_seed, chains=int(chains))
    _warn_if_chains_disagree(result)
    return result


def _starting_groups(
    initial: Mapping[Hashable, Hashable] | Sequence[Hashable] | None, data: GraphData
) -> list[int]:
    if initial is None:
        return []
    if isinstance(initial, Mapping):
        missing = [node for node in data.labels if node not in initial]
        if missing:
            raise ValueError(f"initial_partition has no group for node {missing[0]!r}")
        groups = [initial[node] for node in data.labels]
    elif isinstance(initial, (str, bytes)) or not isinstance(initial, (Sequence, np.ndarray)):
        raise TypeError("initial_partition must be a mapping node -> group or a sequence")
    else:
        groups = list(initial)
        if len(groups) != data.num_nodes:
            raise ValueError(
                f"initial_partition has {len(groups)} groups for {data.num_nodes} nodes"
            )
    numbering: dict[Hashable, int] = {}
    return [numbering.setdefault(group, len(numbering)) for group in groups]


def _warn_if_chains_disagree(result: FitResult) -> None:
    for name, shown in (("description_length", "description length"),
                        ("num_groups", "number of groups")):
        value = rhat(result.draws(name))
        if value > RHAT_WARNING:
            warnings.warn(
                f"the chains disagree: R-hat of the {shown} is {value:.3g} (above "
                f"{RHAT_WARNING}); run longer chains (larger burn and samples) before "
                "trusting the result",
                UserWarning,
                skip_file_prefixes=PACKAGE_DIRECTORY,
            )
            return
