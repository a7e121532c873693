"""``velt.fit``: checks the options, converts the graph, sizes the schedule to it, runs
the chains and wraps their samples (option rules in ``options``, starting groups in
``partitions``, the convergence warning in ``velt.results.convergence``)."""

from __future__ import annotations

import math
from concurrent.futures import Executor
from typing import Any

from velt.fitting.executor import run_chains_on_executor
from velt.fitting.names import MethodName, ModelName
from velt.fitting.options import SINGLE_NODE_BURN, check_fit_options
from velt.fitting.partitions import PartitionLike, starting_groups
from velt.fitting.run import RunOptions, run_chains
from velt.fitting.weights import KERNELS, choose_weights, reads_covariates
from velt.io.forms import to_graph_data
from velt.io.graph_data import GraphData, read_as_covariates
from velt.results.convergence import warn_if_chains_disagree
from velt.results.fit_result import FitResult

#: The longest adaptive warm-up of the merge-split method when ``burn`` is None:
#: this many sweeps, or ADAPTIVE_BURN_WORK node moves on graphs where that is more.
MAX_ADAPTIVE_BURN = 1000
ADAPTIVE_BURN_WORK = 400_000
#: Sweeps between samples of the merge-split method when ``sweeps`` is None: at
#: least 2, and enough for SAMPLING_WORK node moves per chain over its samples, so
#: that chains of small graphs, whose sweeps are short, still mix.
MIN_SWEEPS = 2
SAMPLING_WORK = 400_000


def fit(
    graph: Any,
    *,
    model: ModelName = "velt",
    weight: str | None = "weight",
    weight_model: str = "auto",
    degree_correction: bool = True,
    chains: int = 4,
    burn: int | None = None,
    samples: int = 100,
    sweeps: int | None = None,
    thinning: int = 1,
    seed: int | None = None,
    progress: bool = True,
    executor: Executor | None = None,
    initial_partition: PartitionLike | None = None,
    num_groups_fixed: bool = False,
    store_predictive: bool = False,
    method: MethodName = "merge-split",
    max_time: float | None = None,
    source: str = "source",
    target: str = "target",
) -> FitResult:
    """Fit a stochastic block model to a weighted undirected graph by MCMC.

    Runs ``chains`` independent Markov chains in parallel threads (at most one per
    core). With the default
    merge-split method each chain starts from its own run of :func:`velt.minimize`
    (a quick local optimum of the description length), warms up until its
    description length stops drifting, then stores ``samples`` samples, ``sweeps``
    sweeps apart (plus ``thinning`` - 1 further sweeps after each); one sweep
    proposes a move per node. ``max_time`` bounds the whole fit.

    Parameters
    ----------
    graph : graph-like
        One of:

        - a networkx ``Graph``; directed graphs and multigraphs raise ``TypeError``;
        - a SciPy sparse array or matrix, or a NumPy 2-D array: a square symmetric
          adjacency matrix whose upper triangle, diagonal included, gives the edges;
        - a pandas ``DataFrame`` edge list with ``source``, ``target`` and (optionally)
          ``weight`` columns;
        - an iterable of ``(u, v)`` or ``(u, v, w)`` tuples;
        - a path to a ``.csv`` or ``.tsv`` edge list with a header row (column names
          in any case: ``Source,Target,Weight`` is read too), a ``.graphml`` or a
          ``.gml`` file. A GraphML or GML node is named by its ``label`` attribute,
          else by its ``name`` attribute, else by its id (the first that every node
          has, no two nodes alike); other attributes, of any type, are ignored.

        Node labels may be any hashable; results are keyed by them, exactly as
        written (a file's " a" and "a" are two nodes). Repeated node pairs add up;
        pairs of total weight 0 are no edges. A weight written as text must be a
        plain decimal number (ASCII digits, optional sign, point and exponent) on
        every path; a weight with a minus sign (-0 too) and complex values are
        refused, and so are strings in place of edges and repeated column names.
    model : str
        A model name of the model table (in the documentation's "Models and methods"
        page and the README), in any case: "velt" (default), "general_velt",
        "simple_velt", "hybrid_velt", "planted_partition", "traditional_SBM",
        "traditional_GDCSBM", "microcanonical_SBM", ...
    weight : str or None
        The edge attribute or column holding weights; None fits the unweighted graph.
        A name other than "weight" must be on every edge (``ValueError`` naming the
        first edge without it); edges without the default "weight" count once, and
        a graph without any is read unweighted. How weights are read is
        ``weight_model``'s choice.
    weight_model : str
        "auto" (default): weights are covariates of the groups, under the kernel
        (below) with the lowest minimised description length among those that can
        hold them: "normal" for negative weights; "exponential", "lognormal" and
        "normal" for fractional ones; "geometric", "poisson" and "binomial" for
        whole numbers. Every listed pair is an edge, once, whatever its weight (0
        and negative ones included); the weights add a term ``H_W`` to the
        description length, one distribution per pair of groups, so they inform
        the groups without splitting them. A graph whose weights are all equal has
        no weight term. ``result.weight_choice`` says what was chosen and why.
        A kernel's name uses that kernel; weights outside its support raise
        ``ValueError`` naming the edge. "counts" reads weights as edge counts
        (multiplicities), as velt did before weight models: rounded to whole
        numbers with a ``UserWarning`` when any is not whole; 0 is no edge. The
        continuous kernels' description lengths are densities: compare them only
        with fits of the same weights under continuous kernels. The single-node
        method reads weights as counts ("auto" means "counts" there) and refuses a
        kernel.
    degree_correction : bool
        Start the degree correction at 0.5 (True) or 0 (False).
    chains : int
        Number of independent chains. Local chains share a pool of at most as many
        threads as the machine has cores, so any count that fits in memory runs;
        chain ``j``'s samples do not depend on the pool.
    burn : int or None
        Warm-up sweeps per chain, discarded. None (the default): with merge-split an
        adaptive warm-up, taken in blocks of 10 sweeps (of 20 000 node moves on
        graphs under 2 000 nodes) and ended after the first block whose mean
        description length lies within one standard deviation of the previous
        block's mean, i.e. once the description length has stopped drifting (down
        from a poor start, or up from the minimiser's optimum to the values the chain
        samples); each chain decides for itself, after two blocks at the least and
        1 000 sweeps (400 000 node moves on small graphs) at the most. With
        single-node: 300 sweeps. An int is the exact warm-up.
    samples : int
        Samples stored per chain.
    sweeps : int or None
        Sweeps between two stored samples. None (the default): 2 for single-node;
        for merge-split 2, or on small graphs enough for 400 000 node moves per
        chain over its samples (about 52 for the 77-node Les Misérables network),
        since their chains need more sweeps to mix and their sweeps cost little.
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
    initial_partition : mapping, sequence or list of sets, optional
        Starting groups: node label → group (any hashable), one group per node in
        the fit's node order, or a list of node sets (as ``communities()`` returns).
        Every chain then starts there, without the minimiser. By default each
        merge-split chain starts from its own minimiser run, and each single-node
        chain from its own random partition into about sqrt(n) groups.
    num_groups_fixed : bool
        Keep the number of groups of the starting partition.
    store_predictive : bool
        Keep the block counts of every sample so that ``result.score_edges`` works
        (memory: groups² integers per sample).
    method : {"merge-split", "single-node"}
        "merge-split" (default) samples the full description length (the
        partition's own cost included) with Hastings-corrected node moves and merges
        and splits of groups; each chain starts from its own minimiser run, whose
        end state, with those of annealed copies of the chain, is offered as an MDL
        candidate (``partition``, ``description_length``) without entering the
        samples. "single-node" keeps the original sampler: one node at a time,
        accepted on the description length of the graph given the partition (the
        partition's own cost left out), so chains drift towards many small groups;
        use it to reproduce that sampler. See the README's "Which method".
    max_time : float or None
        Seconds the fit may take. When they run out every chain stops at the end of
        its current sweep and keeps the samples it stored (at least one: its current
        state); ``result.cut`` is then True and the summary says so. None: no limit.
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
        When weights were rounded.
    ConvergenceWarning
        When the chains disagree: R-hat of the description length or of the number
        of groups above 1.05, judged only with at least 3 nodes, one edge, two chains
        and 20 samples per chain; the message names the remedy.

    Notes
    -----
    Cost, with the defaults (4 chains on 2 cores, merge-split, measured with
    ``bench/partition_recovery.py``; the README's table has the figures): each chain
    first runs the minimiser, whose cost grows about linearly with the number of
    edges; a merge-split sweep then costs about as much as a single-node sweep
    (merges and splits get a fixed budget of work per sweep), and the adaptive
    warm-up ends as soon as the description length stops drifting. ``max_time``
    bounds the whole, the chains' minimiser runs included; ``burn``, ``samples`` and ``sweeps`` change the sampling time
    in proportion.
    Samples stored: ``chains * samples`` (400). The MDL partition, summary, sample
    table and diagnostics cost time and memory in proportion to samples x nodes, and
    so does ``result.consensus`` for a chain's samples (see its docstring);
    ``result.coincidence`` costs samples x nodes² and is refused above
    ``result.max_dense_nodes`` nodes in favour of ``coincidence_sparse()`` and
    ``coincidence_between_groups()``.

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
    checked = check_fit_options(
        dict(method=method, chains=chains, burn=burn, samples=samples, thinning=thinning,
             sweeps=sweeps, model=model, weight_model=weight_model, max_time=max_time,
             seed=seed)
    )
    method = checked["method"]
    weight_model = checked["weight_model"]
    if method == "single-node":
        if weight_model in KERNELS:
            raise ValueError(
                f"weight_model={weight_model!r} needs method=\"merge-split\": the single-node "
                "method reads weights as counts"
            )
        weight_model = "counts"
    with read_as_covariates(reads_covariates(weight, weight_model)):
        data = to_graph_data(graph, weight=weight, source=source, target=target)
    if data.num_edges == 0:
        # Groups are read from edges: without one, every partition explains the
        # graph equally and the samples would only echo the prior.
        raise ValueError(
            f"the graph has no edges ({data.num_nodes} nodes): velt needs at least one "
            "edge of weight 1 or more to fit"
        )
    data, weight_choice = choose_weights(
        data, weight, weight_model, model=checked["model"],
        degree_correction=bool(degree_correction), seed=checked["seed"],
    )
    burn, adaptive_burn, sweeps = _schedule(
        checked["burn"], checked["sweeps"], checked["samples"], method, data.num_nodes
    )
    options = RunOptions(
        model=checked["model"],
        degree_correction=bool(degree_correction),
        sweeps=sweeps,
        burn=burn,
        samples=checked["samples"],
        thinning=checked["thinning"],
        seed=checked["seed"],
        initial_partition=starting_groups(initial_partition, data),
        num_groups_fixed=bool(num_groups_fixed),
        store_predictive=bool(store_predictive),
        method=method,
        max_time=checked["max_time"],
        adaptive_burn=adaptive_burn,
        weight_model=weight_choice.native_name,
    )
    chain_ids = list(range(checked["chains"]))
    if executor is None:
        native = run_chains(data, chain_ids, options, progress=progress)
    else:
        native = run_chains_on_executor(executor, data, chain_ids, options, progress=progress)
    result = FitResult(native, data, options, seed=checked["seed"], chains=checked["chains"],
                       weight_choice=weight_choice)
    warn_if_chains_disagree(result)
    return result


def _schedule(
    burn: int | None, sweeps: int | None, samples: int, method: str, num_nodes: int
) -> tuple[int, bool, int]:
    """The warm-up (and whether it is adaptive) and the sweeps between samples, with
    the defaults of ``burn=None`` and ``sweeps=None`` sized to the graph."""
    nodes = max(num_nodes, 1)
    adaptive_burn = burn is None and method == "merge-split"
    if adaptive_burn:
        burn = max(MAX_ADAPTIVE_BURN, math.ceil(ADAPTIVE_BURN_WORK / nodes))
    elif burn is None:
        burn = SINGLE_NODE_BURN
    if sweeps is None:
        sweeps = MIN_SWEEPS
        if method == "merge-split":
            sweeps = max(MIN_SWEEPS, math.ceil(SAMPLING_WORK / (samples * nodes)))
    return burn, adaptive_burn, sweeps
