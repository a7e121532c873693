"""Every query of a FitResult gathered in one comparable record."""

import math

import numpy as np
import pandas as pd

TRACE_NAMES = (
    "chain_id",
    "num_groups",
    "description_length",
    "density_in",
    "density_out",
    "variation_in",
    "variation_out",
    "degree_correction",
    "H_b",
    "H_M",
    "H_k",
    "H_A_G_k_M_b",
    "H_A_G_b",
    "concentration_in",
    "concentration_out",
    "degree_correction_concentration",
)


def _outcome(call):
    """The value of a call, or its exception's type and message."""
    try:
        return call()
    except (RuntimeError, ValueError) as error:
        return (type(error).__name__, str(error))


def queries(result, test_edges):
    return {
        "num_nodes": result.num_nodes,
        "num_samples": result.num_samples,
        "chain_ids": result.chain_ids(),
        "mdl_value": result.mdl_value(),
        "mdl_partition": result.mdl_partition(),
        "summary": result.summary(),
        "samples_df": result.samples_df(),
        "consensus_partition": result.consensus_partition(),
        "coincidence_matrix": result.coincidence_matrix(),
        "score": _outcome(lambda: result.log_posterior_predictive(test_edges)),
        "score_at_f": _outcome(lambda: result.log_posterior_predictive(test_edges, 0.7)),
        **{f"trace {name}": result.trace(name) for name in TRACE_NAMES},
    }


def _same(a, b):
    if isinstance(a, pd.DataFrame):
        return a.equals(b) and list(a.dtypes) == list(b.dtypes)
    if isinstance(a, np.ndarray):
        return a.dtype == b.dtype and a.shape == b.shape and np.array_equal(a, b, equal_nan=True)
    if isinstance(a, float) and math.isnan(a):
        return isinstance(b, float) and math.isnan(b)
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(_same(a[k], b[k]) for k in a)
    return a == b


def assert_same_queries(got, expected, test_edges):
    got_queries = queries(got, test_edges)
    expected_queries = queries(expected, test_edges)
    differing = [k for k in expected_queries if not _same(got_queries[k], expected_queries[k])]
    assert not differing, differing
