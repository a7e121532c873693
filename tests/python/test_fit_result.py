"""FitResult from Python: MDL, consensus, coincidence, summary, table and held-out scores."""

import math
import random

import numpy as np
import pytest

import _velt

GROUP_SIZE = 12
NUM_NODES = 2 * GROUP_SIZE


def planted_graph(seed=3, p_in=0.6, p_out=0.04):
    """Two planted groups: dense inside, sparse between, unit weights."""
    rng = random.Random(seed)
    edges = []
    for u in range(NUM_NODES):
        for v in range(u + 1, NUM_NODES):
            same = (u < GROUP_SIZE) == (v < GROUP_SIZE)
            if rng.random() < (p_in if same else p_out):
                edges.append((u, v, 1.0))
    return edges


EDGES = planted_graph()


def fit(store=True, **overrides):
    arguments = dict(
        num_nodes=NUM_NODES,
        edges=EDGES,
        sweeps=3,
        burn_sweeps=20,
        num_chains=2,
        samples_per_chain=3,
        seed=5,
        store_posterior_predictive_data=store,
    )
    arguments.update(overrides)
    return _velt.fit_backend(**arguments)


@pytest.fixture(scope="module")
def result():
    return fit()


@pytest.fixture(scope="module")
def bare_result():
    return fit(store=False)


def test_cannot_be_constructed_from_python():
    with pytest.raises(TypeError):
        _velt.FitResult()


def test_mdl_sample_is_the_earliest_smallest_description_length(result):
    table = result.samples_df()
    lengths = list(table["description_length"])
    best = lengths.index(min(lengths))
    assert result.mdl_value() == lengths[best]
    node_columns = [f"node_{v}_group" for v in range(NUM_NODES)]
    assert result.mdl_partition() == [int(x) for x in table.loc[best, node_columns]]


def test_summary_keys_and_values_follow_the_table(result):
    summary = result.summary()
    assert list(summary) == [
        "num_samples",
        "mean_num_groups",
        "var_num_groups",
        "mean_description_length",
        "best_description_length",
    ]
    table = result.samples_df()
    groups = np.array(table["num_groups"], dtype=float)
    assert summary["num_samples"] == 6 and isinstance(summary["num_samples"], int)
    assert summary["mean_num_groups"] == pytest.approx(groups.mean())
    assert summary["var_num_groups"] == pytest.approx(groups.var(), abs=1e-12)
    assert summary["mean_description_length"] == pytest.approx(table["description_length"].mean())
    assert summary["best_description_length"] == result.mdl_value()


def test_table_columns_rows_and_types(result):
    table = result.samples_df()
    fixed = [
        "sample_id", "chain_id", "description_length", "num_groups", "density_in", "density_out",
        "variation_in", "variation_out", "degree_correction", "H_b", "H_M", "H_k", "H_A_G_k_M_b",
        "H_A_G_b",
    ]
    assert list(table.columns) == fixed + [f"node_{v}_group" for v in range(NUM_NODES)]
    assert list(table["sample_id"]) == [0, 1, 2, 3, 4, 5]
    assert list(table["chain_id"]) == [0, 0, 0, 1, 1, 1]
    assert table["num_groups"].dtype.kind == "i" and table["node_10_group"].dtype.kind == "i"
    assert table["H_b"].dtype.kind == "f" and table["description_length"].dtype.kind == "f"


def test_consensus_is_one_of_the_stored_partitions(result):
    table = result.samples_df()
    stored = table[[f"node_{v}_group" for v in range(NUM_NODES)]].values.tolist()
    assert result.consensus_partition() in stored


def test_coincidence_matrix_is_a_fresh_owning_float64_array(result):
    first = result.coincidence_matrix()
    second = result.coincidence_matrix()
    assert first.dtype == np.float64 and first.shape == (NUM_NODES, NUM_NODES)
    assert first.flags.c_contiguous and first.flags.owndata
    assert first.strides == (8 * NUM_NODES, 8)
    assert first is not second and np.array_equal(first, second)
    first[0, 0] = 99.0
    assert result.coincidence_matrix()[0, 0] != 99.0
    assert np.array_equal(second, second.T)
    np.testing.assert_allclose(np.diag(second), 1.0, rtol=0, atol=1e-12)


def test_coincidence_matches_the_sampled_partitions(result):
    table = result.samples_df()
    labels = table[[f"node_{v}_group" for v in range(NUM_NODES)]].to_numpy()
    expected = (labels[:, :, None] == labels[:, None, :]).mean(axis=0)
    np.testing.assert_allclose(result.coincidence_matrix(), expected, rtol=0, atol=1e-12)


def test_empty_graph_result():
    empty = _velt.fit_backend(0, [], sweeps=1, burn_sweeps=0)
    assert empty.coincidence_matrix().shape == (0, 0)
    assert empty.consensus_partition() == [] and empty.mdl_partition() == []
    assert len(empty.samples_df().columns) == 14
    assert empty.summary()["mean_num_groups"] == 0.0


def test_scale_factor_argument(result):
    test_edges = [(0, 1, 1.0), (13, 14, 1.0)]
    assert result.log_posterior_predictive(test_edges) == result.log_posterior_predictive(
        test_edges, None
    )
    assert result.log_posterior_predictive(test_edges, f=0.5) == result.log_posterior_predictive(
        test_edges=test_edges, f=0.5
    )
    assert result.log_posterior_predictive(test_edges, 0.5) != result.log_posterior_predictive(
        test_edges, 0.25
    )
    assert result.log_posterior_predictive([]) == 0.0


def test_bad_test_edges_raise_runtime_error(result):
    with pytest.raises(RuntimeError, match="^test edge contains out-of-range node index$"):
        result.log_posterior_predictive([(0, NUM_NODES, 1.0)])
    with pytest.raises(RuntimeError, match="^test edge weight must be finite and non-negative$"):
        result.log_posterior_predictive([(0, 1, -2.0)])


# Regression: rounded held-out weights overflowed 32-bit counts (ln n! formed n + 1) and gave NaN.
@pytest.mark.parametrize(
    "test_edges",
    [[(0, 1, 2147483647.0)], [(0, 1, 6e8), (2, 3, 6e8)], [(4, 4, 1.1e9)]],
    ids=["one_edge", "two_edges", "self_loop"],
)
def test_held_out_weights_beyond_32_bit_counts_raise(result, test_edges):
    message = "^total test edge weight is too large for 32-bit counts$"
    with pytest.raises(RuntimeError, match=message):
        result.log_posterior_predictive(test_edges)
    assert not math.isnan(result.log_posterior_predictive([(0, 1, 1e9)]))


# Regression: a fractional held-out weight raised "log_factorial2 called with odd integer"
# whenever a sample put both its ends in one group.
@pytest.mark.parametrize(
    "fractional, whole",
    [((0, 1, 0.5), (0, 1, 1.0)), ((0, 0, 0.25), (0, 0, 0.0)), ((0, 13, 2.5), (0, 13, 3.0)),
     ((5, 6, 1.49), (5, 6, 1.0))],
)
def test_held_out_weights_count_as_their_nearest_integer(result, fractional, whole):
    assert result.log_posterior_predictive([fractional]) == result.log_posterior_predictive([whole])
    assert result.log_posterior_predictive([fractional], 0.5) == result.log_posterior_predictive(
        [whole], 0.5
    )


def test_without_stored_block_counts(bare_result):
    # The default scale once read block counts that such a fit never stores.
    with pytest.raises(RuntimeError, match=r"store_posterior_predictive_data=True"):
        bare_result.log_posterior_predictive([(0, 1, 1.0)])
    assert math.isnan(bare_result.log_posterior_predictive([(0, 1, 1.0)], 0.5))


@pytest.mark.parametrize(
    "model, initial_partition",
    [("traditional_DCSBM", []), ("velt", [0] * GROUP_SIZE + [1] * GROUP_SIZE)],
    ids=["found_groups", "planted_start"],
)
def test_held_out_within_group_edges_beat_random_non_edges(model, initial_partition):
    rng = random.Random(11)
    within = [e for e in EDGES if (e[0] < GROUP_SIZE) == (e[1] < GROUP_SIZE)]
    held_out = rng.sample(within, 8)
    train = [e for e in EDGES if e not in held_out]
    present = {(u, v) for u, v, _ in EDGES}
    non_edges = [
        (u, v, 1.0)
        for u in range(NUM_NODES)
        for v in range(u + 1, NUM_NODES)
        if (u, v) not in present
    ]
    random_non_edges = rng.sample(non_edges, len(held_out))

    trained = _velt.fit_backend(
        NUM_NODES, train, model=model, sweeps=5, burn_sweeps=200, num_chains=2,
        samples_per_chain=4, seed=2, initial_partition=initial_partition,
        store_posterior_predictive_data=True,
    )
    held_score = trained.log_posterior_predictive(held_out)
    random_score = trained.log_posterior_predictive(random_non_edges)
    assert math.isfinite(held_score) and math.isfinite(random_score)
    assert held_score > random_score
