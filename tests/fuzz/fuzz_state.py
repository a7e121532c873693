"""Fuzz entry of FitResult's pickled state: a real state, damaged in one or a
few places, is restored and then queried.

The state is what a pickle or a distributed worker carries, so it may arrive
truncated, from another version or made by hand: every damage must give an
exception at restore time or a result whose queries stay in bounds.
"""

import math
import pickle

import numpy as np

import _velt
import fuzz_inputs as draw

REAL_COLUMNS = [
    "density_in", "density_out", "variation_in", "variation_out", "degree_correction", "H_b",
    "H_M", "H_k", "H_A_G_k_M_b", "H_A_G_b", "description_length", "concentration_in",
    "concentration_out", "degree_correction_concentration",
]
INT_COLUMNS = ["chain_id", "num_groups", "partition"]
ODD_VALUES = [None, 0, 1.5, "x", b"", [], {}, (1,), math.nan, [[1, 2], [3]], object()]
ODD_INTS = [-1, 0, 1, 2**31 - 1, -(2**31), 2**31, 2**63]


def source_state(rng):
    n = rng.randint(0, 12)
    options = dict(model=rng.choice(draw.MODELS), sweeps=1, burn_sweeps=rng.randint(0, 2),
                   num_chains=rng.randint(1, 2), samples_per_chain=rng.randint(1, 3),
                   seed=rng.randint(0, 1000), store_posterior_predictive_data=rng.random() < 0.8,
                   method=rng.choice(["single-node", "merge-split"]))
    try:
        result = _velt.fit_backend(n, draw.edges(rng, n, max_edges=25), **options)
    except (ValueError, RuntimeError):  # a graph the fit refuses: start from no edges
        result = _velt.fit_backend(n, [], **options)
    return result.__getstate__()


def odd_array(rng, column):
    size = len(column) if hasattr(column, "__len__") else 1
    kind = rng.random()
    if kind < 0.2:
        return np.full(max(0, size + rng.choice([-1, 1, 5])), 1, dtype=np.int32)
    if kind < 0.35:
        return np.asarray(column, dtype=rng.choice([np.float64, np.int64, np.uint8, bool,
                                                    complex, object, "U3"]))
    if kind < 0.45:
        return np.asarray(column, dtype=np.float64) * math.nan
    if kind < 0.55:
        return np.asarray(column).reshape(-1, 1) if np.asarray(column).ndim == 1 else \
            np.asarray(column).T
    if kind < 0.65:
        return np.asarray(column)[::-1] if np.asarray(column).ndim else column
    if kind < 0.75:
        return list(np.asarray(column).ravel())
    return rng.choice(ODD_VALUES)


def damage_block_counts(rng, block_counts):
    out = list(block_counts)
    if not out or rng.random() < 0.1:
        return rng.choice([[], None, "x", [None] * (len(out) + 1), out[:-1], out + out[:1]])
    i = rng.randrange(len(out))
    entry = out[i]
    kind = rng.random()
    if entry is None or kind < 0.1:
        out[i] = rng.choice([None, (), ([],), ([], [], []), "ab", 5, ([1], [(0, 0, 1)]),
                             ([0, 0], [(0, 0)]), [[1], []]])
        return out
    sizes, pairs = list(entry[0]), list(entry[1])
    if kind < 0.3:
        if sizes and rng.random() < 0.5:
            sizes[rng.randrange(len(sizes))] = rng.choice(ODD_INTS + [-5, 10**6])
        else:
            sizes = rng.choice([sizes[:-1], sizes + [1], [], [1.5] * len(sizes),
                                ["a"] * len(sizes)])
    elif kind < 0.75 and pairs:
        j = rng.randrange(len(pairs))
        r, s, count = pairs[j]
        pairs[j] = rng.choice([
            (r, s, rng.choice(ODD_INTS + [-3])), (s + 1, s, count), (r, len(sizes), count),
            (-1, s, count), (r, 2**31 - 1, count), (r, s), (r, s, count, 0), (r, s, 1.5),
            (r, s, "c"), None])
        if rng.random() < 0.3:
            pairs.append(pairs[j])  # duplicate, so out of order
        if rng.random() < 0.2:
            rng.shuffle(pairs)
    else:
        pairs = rng.choice([pairs[::-1], pairs + [(0, 0, 1)], [(0, 0, -1)], [(0, 0, 2**31 - 1)],
                            [(0, 1, 3), (0, 1, 3)], "x", None])
    out[i] = rng.choice([(sizes, pairs), [sizes, pairs], (sizes, tuple(pairs or ()))])
    return out


def damage_columns(rng, columns):
    """One damage to a dict of sample columns (the top level or mdl_candidates)."""
    keys = [k for k in columns if k not in ("format", "num_nodes", "training_degrees",
                                            "mdl_candidates")]
    kind = rng.random()
    if kind < 0.12 and keys:
        del columns[rng.choice(keys)]
    elif kind < 0.32:
        name = rng.choice(INT_COLUMNS)
        if name in columns:
            values = np.array(columns[name], copy=True)
            if values.size and rng.random() < 0.7:
                flat = values.reshape(-1)
                flat[rng.randrange(flat.size)] = rng.choice(ODD_INTS + [-5])
                columns[name] = values
            else:
                columns[name] = odd_array(rng, values)
    elif kind < 0.45:
        name = rng.choice(REAL_COLUMNS)
        if name in columns:
            columns[name] = odd_array(rng, columns[name])
    elif kind < 0.8 and "block_counts" in columns:
        columns["block_counts"] = damage_block_counts(rng, columns["block_counts"])
    elif "num_groups" in columns and np.asarray(columns["num_groups"]).size:
        # Group counts that disagree with the labels: fewer, more, or empty groups.
        groups = np.array(columns["num_groups"], dtype=np.int64, copy=True)
        groups[rng.randrange(groups.size)] += rng.choice([-1, 1, 3, -100])
        columns["num_groups"] = groups.astype(np.int32)


def damage(rng, state):
    for _ in range(rng.randint(1, 3)):
        try:
            damage_once(rng, state)
        except (TypeError, ValueError, OverflowError, IndexError, KeyError):
            pass  # this damage does not apply to what an earlier one left
    return state


def damage_once(rng, state):
    kind = rng.random()
    if kind < 0.1:
        state["num_nodes"] = state["num_nodes"] + rng.choice([-1, 1, -100]) \
            if rng.random() < 0.7 else rng.choice(ODD_INTS + ODD_VALUES[:4])
    elif kind < 0.18:
        degrees = np.array(state["training_degrees"], dtype=np.float64, copy=True)
        state["training_degrees"] = rng.choice([
            degrees[:-1], np.append(degrees, 1.0), degrees * math.nan, -degrees,
            degrees + 1e300, np.array([]), "x"])
    elif kind < 0.22:
        state["format"] = rng.choice([0, 2, "1", None, 2**70, 1.0])
    elif kind < 0.27:
        state.pop(rng.choice(["format", "num_nodes", "training_degrees"]), None)
    elif kind < 0.45:
        candidates = state.get("mdl_candidates")
        if candidates is None or rng.random() < 0.2:
            state["mdl_candidates"] = rng.choice(
                [{}, None, [], "x", {k: state[k] for k in state if k in REAL_COLUMNS}])
        else:
            damage_columns(rng, candidates)
    else:
        damage_columns(rng, state)


def query(session, rng, result):
    for name in ["mdl_value", "mdl_partition", "summary", "chain_ids", "consensus_partition",
                 "samples_df"]:
        session.call(f"FitResult.{name}", getattr(result, name))
    session.call("FitResult.trace", result.trace, rng.choice(["num_groups", "H_b", "chain_id"]))
    num_nodes = session.call("FitResult.num_nodes", getattr, result, "num_nodes")
    num_nodes = num_nodes if isinstance(num_nodes, int) else 0
    if num_nodes <= 1000:  # n² cells: a state claiming millions of nodes asks for terabytes
        session.call("FitResult.coincidence_matrix", result.coincidence_matrix)
    n = max(0, min(num_nodes, 50))
    for _ in range(rng.randint(1, 2)):
        session.call("FitResult.log_posterior_predictive", result.log_posterior_predictive,
                     draw.edges(rng, n, max_edges=10),
                     rng.choice([None, None, 1.0, 0.0, -1.0, math.nan]))
    session.call("pickle", pickle.loads, pickle.dumps(result))


def fit_result_state(session):
    rng = session.rng
    state = damage(rng, source_state(rng))
    if rng.random() < 0.7:
        # As pickle restores: a bare object, then its state; queried even when the
        # state was refused, since the caller still holds the bare object.
        result = _velt.FitResult.__new__(_velt.FitResult)
    else:
        # Restoring into a live result must leave it whole, old or new.
        result = _velt.fit_backend(2, [(0, 1, 1.0)], sweeps=1, burn_sweeps=0, num_chains=1)
    session.call("FitResult.__setstate__", result.__setstate__, state)
    query(session, rng, result)


ENTRIES = {"FitResult.__setstate__": fit_result_state}
