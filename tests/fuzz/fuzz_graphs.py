"""Random graphs in every form ``velt.fit`` reads, often malformed.

Each generator takes a `random.Random` (and, for files, a directory to write
into), so an input is reproduced from its seed alone. Edge lists come from
fuzz_inputs, so weights are as awkward here as in the native entries.
"""

import math
import os

import networkx as nx
import numpy as np
import pandas as pd
import scipy.sparse

import fuzz_inputs as draw

LABEL_KINDS = ["int", "str", "mixed", "tuple"]
BAD_CELLS = ["", "nan", "inf", "-1", "x", "1e400", "0x10", "  ", "\x00", "1,5", '"']


def label(rng, i, kind):
    if kind == "str":
        return f"n{i}"
    if kind == "tuple":
        return (i % 3, i)
    if kind == "mixed":
        return i if i % 2 else f"{i}"
    return i


def labelled_edges(rng, n, kind):
    return [(label(rng, u, kind), label(rng, v, kind), w)
            for u, v, w in draw.edges(rng, n, max_edges=60) if 0 <= u < n and 0 <= v < n]


def networkx_graph(rng, n, kind):
    graph_type = rng.choice([nx.Graph, nx.Graph, nx.Graph, nx.DiGraph, nx.MultiGraph,
                             nx.MultiDiGraph])
    g = graph_type()
    g.add_nodes_from(label(rng, i, kind) for i in range(n))
    for u, v, w in labelled_edges(rng, n, kind):
        style = rng.random()
        if style < 0.7:
            g.add_edge(u, v, weight=w)
        elif style < 0.8:
            g.add_edge(u, v)  # no weight: counts as 1
        else:
            g.add_edge(u, v, weight=rng.choice(["3", None, True, [1], complex(1, 1), 1e300]))
    return g


def dense_matrix(rng, n):
    a = np.zeros((n, n))
    for u, v, w in draw.edges(rng, n, max_edges=60):
        if 0 <= u < n and 0 <= v < n:
            a[u, v] = a[v, u] = w
    kind = rng.random()
    if kind < 0.1 and n > 1:
        a[0, n - 1] += 1.0  # asymmetric
    elif kind < 0.15 and n:
        a[rng.randrange(n), rng.randrange(n)] = rng.choice([math.nan, math.inf, -1.0])
    elif kind < 0.2:
        a = a[:, : max(0, n - 1)]  # not square
    elif kind < 0.23:
        a = a.reshape(-1)  # 1-D
    elif kind < 0.26:
        a = np.zeros((n, n, 1))
    elif kind < 0.35:
        a = a.astype(rng.choice([np.int64, np.float32, bool, np.uint8, object, complex]))
    return a


def sparse_matrix(rng, n):
    a = dense_matrix(rng, n)
    if a.ndim != 2 or a.dtype == object:
        a = np.zeros((n, n))
    form = rng.choice([scipy.sparse.csr_matrix, scipy.sparse.coo_matrix, scipy.sparse.csc_array,
                       scipy.sparse.lil_matrix, scipy.sparse.dok_array])
    try:
        return form(a)
    except (TypeError, ValueError):
        return scipy.sparse.csr_matrix((n, n))


def frame(rng, n, kind):
    edges = labelled_edges(rng, n, kind)
    columns = {"source": [e[0] for e in edges], "target": [e[1] for e in edges],
               "weight": [e[2] for e in edges]}
    if rng.random() < 0.15:
        columns.pop(rng.choice(list(columns)))  # a missing column
    if rng.random() < 0.1 and edges:
        name = rng.choice(list(columns))
        columns[name] = [None if rng.random() < 0.3 else x for x in columns[name]]
    if rng.random() < 0.05 and edges:
        columns["weight"] = [rng.choice(["1", "a", None]) for _ in edges]
    return pd.DataFrame(columns)


def tuples(rng, n, kind):
    edges = labelled_edges(rng, n, kind)
    shape = rng.random()
    if shape < 0.4:
        return [(u, v) for u, v, _ in edges]
    if shape < 0.9:
        return edges
    out = list(edges)
    if out:
        out[rng.randrange(len(out))] = rng.choice([(1,), (1, 2, 3, 4), (), None, "ab", (1, 2, "w"),
                                                   ([1], 2), (1, 2, math.nan)])
    return iter(out) if rng.random() < 0.5 else out


def edge_list_text(rng, n, separator):
    lines = [separator.join(["source", "target", "weight"])]
    if rng.random() < 0.1:
        lines[0] = separator.join(rng.choice([["a", "b"], ["source"], ["source", "target"], [""]]))
    for u, v, w in draw.edges(rng, n, max_edges=40):
        cells = [str(u), str(v), repr(w)]
        if rng.random() < 0.05:
            cells[rng.randrange(3)] = rng.choice(BAD_CELLS)
        if rng.random() < 0.03:
            cells = cells[: rng.randint(0, 2)] or [""]
        lines.append(separator.join(cells))
    return "\n".join(lines) + rng.choice(["\n", "", "\n\n", "\r\n"])


def spoil(rng, text):
    """Cuts or garbles a file's text now and then."""
    kind = rng.random()
    if kind < 0.1:
        return text[: rng.randint(0, len(text))]
    if kind < 0.15:
        return "".join(chr(rng.randint(0, 0x2FF)) for _ in range(rng.randint(0, 60)))
    return text


def graph_file(rng, n, directory):
    suffix = rng.choice([".csv", ".tsv", ".graphml", ".gml", ".CSV", ".txt", ""])
    path = os.path.join(directory, f"graph{suffix}")
    if suffix.lower() in (".csv", ".tsv", ".txt", ""):
        text = edge_list_text(rng, n, "," if suffix.lower() == ".csv" else "\t")
    else:
        g = nx.Graph()
        g.add_nodes_from(range(n))
        for u, v, w in draw.edges(rng, n, max_edges=40):
            if 0 <= u < n and 0 <= v < n:
                g.add_edge(u, v, weight=w if math.isfinite(w) else 1.0)
        lines = nx.generate_graphml(g) if suffix == ".graphml" else nx.generate_gml(g)
        text = "\n".join(lines)
    mode = rng.random()
    if mode < 0.03:
        os.mkdir(path)  # a directory, not a file
    elif mode < 0.06:
        pass  # missing file
    else:
        with open(path, "wb") as handle:
            handle.write(spoil(rng, text).encode("utf-8", "surrogatepass"))
    return path


def graph(rng, directory):
    """Any graph form; returns (graph, number of nodes meant)."""
    n = draw.num_nodes(rng)
    kind = rng.choice(LABEL_KINDS)
    form = rng.random()
    if form < 0.25:
        return networkx_graph(rng, n, kind), n
    if form < 0.4:
        return dense_matrix(rng, n), n
    if form < 0.5:
        return sparse_matrix(rng, n), n
    if form < 0.65:
        return frame(rng, n, kind), n
    if form < 0.85:
        return tuples(rng, n, kind), n
    if form < 0.97:
        return graph_file(rng, n, directory), n
    return rng.choice([None, 3, b"ab", {"a": 1}, object(), 1.5]), n
