"""Fuzz entries of the velt package: fit over every graph form and hostile
options, the result's queries, and description_length."""

import collections.abc
import math
import tempfile
import warnings

import fuzz_graphs
import fuzz_inputs as draw

import velt

METHODS = ["single-node", "single-node", "merge-split", "merge_split", "", None, 3]


def hostile_count(rng, low, high):
    if rng.random() < 0.85:
        return rng.randint(low, high)
    return rng.choice([0, -1, -(2**63), 2**64, True, False, 1.0, 2.5, math.nan, "2", None])


def fit_options(rng, plausible):
    model = rng.choice(draw.MODELS + [m.upper() for m in draw.MODELS[:3]])
    if not plausible and rng.random() < 0.3:
        model = rng.choice(["", "unknown", "\x00", None, 1])
    options = dict(
        model=model,
        chains=rng.randint(1, 3), burn=rng.randint(0, 4), samples=rng.randint(1, 4),
        sweeps=rng.randint(1, 2), thinning=rng.randint(1, 2),
        seed=rng.choice([None, 0, 7, rng.randint(0, 2**64 - 1)]),
        degree_correction=rng.random() < 0.7, progress=rng.random() < 0.03,
        num_groups_fixed=rng.random() < 0.2, store_predictive=rng.random() < 0.6,
        method=rng.choice(METHODS[:3]),
        weight=rng.choice(["weight", "weight", None, "missing"]),
    )
    if not plausible:
        for name, low, high in [("chains", 1, 3), ("burn", 0, 4), ("samples", 1, 4),
                                ("sweeps", 1, 2), ("thinning", 1, 2)]:
            options[name] = hostile_count(rng, low, high)
        options["seed"] = rng.choice([None, -1, 2**64, 2**64 - 1, 1.5, "1", True])
        options["method"] = rng.choice(METHODS)
        if rng.random() < 0.1:
            options["source"], options["target"] = rng.choice([("a", "b"), ("target", "source")])
    return options


def initial_partition(rng, graph_data_nodes):
    """None, or starting groups of the right or a wrong size, or a mapping missing nodes."""
    kind = rng.random()
    if kind < 0.6 or graph_data_nodes is None:
        return None
    nodes = graph_data_nodes
    if kind < 0.75:
        return [rng.randint(0, 3) for _ in nodes]
    if kind < 0.85:
        mapping = {node: rng.choice(["a", "b", 3, (1,)]) for node in nodes}
        if mapping and rng.random() < 0.5:
            mapping.pop(rng.choice(list(mapping)))
        return mapping
    return rng.choice([[0] * max(0, len(nodes) - 1), [], "abc", 5, [None] * len(nodes),
                       [[1]] * len(nodes)])


def graph_nodes(graph):
    if isinstance(graph, collections.abc.Iterator):
        return None  # reading it here would leave nothing for the fit
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return velt.io.forms.to_graph_data(graph).labels
    except Exception:  # the fit itself reports a bad graph
        return None


def run_fit(session, directory, plausible):
    rng = session.rng
    graph, _ = fuzz_graphs.graph(rng, directory)
    options = fit_options(rng, plausible)
    if rng.random() < 0.4:
        options["initial_partition"] = initial_partition(rng, graph_nodes(graph))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return session.call("velt.fit", velt.fit, graph, **options), options


def fit(session):
    with tempfile.TemporaryDirectory() as directory:
        run_fit(session, directory, plausible=session.rng.random() < 0.4)


def fit_result_queries(session):
    rng = session.rng
    with tempfile.TemporaryDirectory() as directory:
        result, _ = run_fit(session, directory, plausible=True)
    if result is None:
        return
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for name in ["partition", "consensus", "coincidence", "samples", "description_length"]:
            session.call(f"FitResult.{name}", getattr, result, name)
        for which in rng.sample(["mdl", "consensus", "other", None], 2):
            session.call("FitResult.communities", result.communities, which)
        session.call("FitResult.summary", result.summary)
        session.call("FitResult.__str__", str, result)
        session.call("FitResult.__repr__", repr, result)
        session.call("FitResult.diagnostics", result.diagnostics)
        session.call("FitResult.draws", result.draws, rng.choice(["num_groups", "H_b", "x"]))
        nodes = list(result.nodes)
        for _ in range(rng.randint(1, 3)):
            session.call("FitResult.score_edges", result.score_edges,
                         test_edges(rng, nodes), rng.choice([None, None, 0.5, 0.0, -1.0,
                                                             math.nan, math.inf]))
        if rng.random() < 0.02:  # importing ArviZ takes seconds
            session.call("FitResult.to_arviz", result.to_arviz)


def test_edges(rng, nodes):
    out = []
    for _ in range(rng.randint(0, 12)):
        u = rng.choice(nodes) if nodes and rng.random() < 0.95 else rng.choice(["?", -1, None])
        v = rng.choice(nodes) if nodes and rng.random() < 0.95 else rng.choice(["?", 10**6])
        shape = rng.random()
        if shape < 0.3:
            out.append((u, v))
        elif shape < 0.95:
            out.append((u, v, rng.choice([1.0, 2.0, 0.0, rng.uniform(0, 5), draw.nasty_weight(rng)])))
        else:
            out.append(rng.choice([(u,), (u, v, 1.0, 1.0), (u, v, "w")]))
    return out


def description_length(session):
    rng = session.rng
    with tempfile.TemporaryDirectory() as directory:
        graph, n = fuzz_graphs.graph(rng, directory)
        nodes = graph_nodes(graph)
        partition = initial_partition(rng, nodes) if rng.random() < 0.5 else None
        if partition is None and nodes is not None and rng.random() < 0.8:
            partition = {node: rng.randint(0, max(1, n // 3)) for node in nodes}
        model = rng.choice(draw.MODELS + ["unknown", None])
        session.call("velt.description_length", velt.description_length, graph, partition,
                     model=model, degree_correction=rng.choice([True, False, 0.5, None]),
                     weight=rng.choice(["weight", None]))


ENTRIES = {
    "velt.fit": fit,
    "velt.FitResult": fit_result_queries,
    "velt.description_length": description_length,
}
