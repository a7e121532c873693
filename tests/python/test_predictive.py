"""Point predictive scoring from Python: a hand evaluation of its three terms and its errors."""

import math

import pytest

import _velt
from formulas import log_binom, log_neg_binom
from formulas import log_factorial as log_fact
from formulas import log_factorial2 as log_fact2

TRAIN = [(0, 1, 1.0), (2, 3, 2.0), (1, 2, 1.0), (4, 4, 1.0), (3, 4, 1.0)]
TEST = [(0, 1, 1.0), (0, 3, 1.0), (2, 2, 1.0), (3, 4, 2.0)]
PARTITION = [0, 0, 1, 1, 1]
DENSITY_IN, DENSITY_OUT = 0.7, 0.3
CONC_IN, CONC_OUT = 1.5, 0.8
F = 0.6
TRAIN_WEIGHT_MESSAGE = "training edge weight must be finite and non-negative"
TRAIN_TOTAL_MESSAGE = "total training edge weight is too large for 32-bit counts"
TEST_TOTAL_MESSAGE = "total test edge weight is too large for 32-bit counts"


def hand_score(delta, train=TRAIN, test=TEST, partition=PARTITION):
    """ln P(test | partition, parameters, training graph), pair by pair in the written order."""
    nodes = len(partition)
    groups = max(partition) + 1
    n = [partition.count(r) for r in range(groups)]
    # Training block totals (diagonal doubled) and training degrees.
    e = [[0] * groups for _ in range(groups)]
    d = [0.0] * nodes
    for u, v, w in train:
        a, b = partition[u], partition[v]
        e[a][b] += round(w)
        if u != v:
            e[b][a] += round(w)
            d[v] += w
        d[u] += w
    # Test degrees (a self-loop counts both ends) and block totals x.
    k = [0.0] * nodes
    x = {}
    for u, v, w in test:
        k[u] += w
        k[v] += w
        key = tuple(sorted((partition[u], partition[v])))
        x[key] = x.get(key, 0.0) + w
    g = [sum(k[j] for j in range(nodes) if partition[j] == r) for r in range(groups)]

    # Configuration model: prod k_j! prod (2 x_rr)!! prod x_rs! / (prod A_ij! (2 A_ii)!! prod g_r!).
    adjacency = sum(log_fact(round(kj)) for kj in k)
    adjacency += sum(
        log_fact2(round(2 * t)) if r == s else log_fact(round(t)) for (r, s), t in x.items()
    )
    adjacency -= sum(
        log_fact2(2 * round(w)) if u == v else log_fact(round(w)) for u, v, w in test
    )
    adjacency -= sum(log_fact(round(gr)) for gr in g)

    # Block totals: negative binomial around f times the gamma posterior mean.
    block = 0.0
    for r in range(groups):
        for s in range(r, groups):
            if r == s:
                m, l, h = n[r] * n[r] * DENSITY_IN / 2, e[r][r] / 2, CONC_IN
            else:
                m, l, h = n[r] * n[s] * DENSITY_OUT, e[r][s], CONC_OUT
            block += log_neg_binom(x.get((r, s), 0.0), F * (l + h) * m / (m + h), l + h)

    # Degree split inside each group.
    degree = 0.0
    for r in range(groups):
        members = [j for j in range(nodes) if partition[j] == r]
        t, big_t = sum(e[r]), g[r]
        if delta > 1e8:
            degree += math.lgamma(1 + big_t) - big_t * math.log(n[r])
            degree -= sum(math.lgamma(1 + k[j]) for j in members)
        else:
            degree += sum(log_binom(d[j] + k[j] + delta - 1, d[j] + delta - 1) for j in members)
            degree -= log_binom(big_t + t + n[r] * delta - 1, t + n[r] * delta - 1)
    return adjacency + block + degree


def score(**changes):
    args = dict(
        num_nodes=5,
        train_edges=TRAIN,
        test_edges=TEST,
        partition=PARTITION,
        density_in=DENSITY_IN,
        density_out=DENSITY_OUT,
        concentration_in=CONC_IN,
        concentration_out=CONC_OUT,
        degree_correction_concentration=2.0,
        f=F,
    )
    args.update(changes)
    return _velt.log_posterior_predictive_at_point(**args)


@pytest.mark.parametrize("delta", [2.0, 1e9], ids=["dirichlet_multinomial", "equal_shares"])
def test_score_equals_hand_evaluation(delta):
    expected = hand_score(delta)
    assert math.isfinite(expected)
    assert score(degree_correction_concentration=delta) == pytest.approx(expected, rel=1e-12)


@pytest.mark.parametrize("delta", [2.0, 1e9], ids=["dirichlet_multinomial", "equal_shares"])
def test_score_over_many_mostly_empty_block_pairs_equals_hand_evaluation(delta):
    # Pairs empty in training and test are summed by group sizes; the rest one by one.
    import random

    rng = random.Random(5)
    partition = [i % 12 for i in range(40)]
    rng.shuffle(partition)
    train = [(rng.randrange(40), rng.randrange(40), float(rng.randint(1, 3))) for _ in range(30)]
    test = [(rng.randrange(40), rng.randrange(40), float(rng.randint(1, 2))) for _ in range(8)]
    expected = hand_score(delta, train, test, partition)
    assert math.isfinite(expected)
    got = score(num_nodes=40, train_edges=train, test_edges=test, partition=partition,
                degree_correction_concentration=delta)
    assert got == pytest.approx(expected, rel=1e-12)


def test_positional_arguments_and_repeatability():
    args = (5, TRAIN, TEST, PARTITION, DENSITY_IN, DENSITY_OUT, CONC_IN, CONC_OUT, 2.0, F)
    first = _velt.log_posterior_predictive_at_point(*args)
    assert isinstance(first, float)
    assert _velt.log_posterior_predictive_at_point(*args) == first == score()


def test_empty_test_list_scores_zero():
    assert score(test_edges=[]) == 0.0


@pytest.mark.parametrize(
    "changes, message",
    [
        ({"num_nodes": -1}, "num_nodes must be non-negative"),
        ({"partition": [], "num_nodes": 0}, "partition must not be empty"),
        ({"partition": [0, 0, 1]}, "partition must have at least num_nodes labels"),
        ({"partition": [0, 0, -1, 1, 1]}, "partition labels must be non-negative"),
        ({"train_edges": [(0, 5, 1.0)]}, "edge contains out-of-range node index"),
        ({"train_edges": [(-1, 0, 1.0)]}, "edge contains out-of-range node index"),
        ({"train_edges": [(0, 1, -1.0)]}, TRAIN_WEIGHT_MESSAGE),
        ({"train_edges": [(0, 1, math.nan)]}, TRAIN_WEIGHT_MESSAGE),
        ({"density_in": -0.5}, "density_in must be non-negative"),
        ({"density_out": math.nan}, "density_out must be non-negative"),
        ({"concentration_in": -1.0}, "concentration_in must be non-negative"),
        ({"concentration_out": math.nan}, "concentration_out must be non-negative"),
        (
            {"degree_correction_concentration": -2.0},
            "degree_correction_concentration must be non-negative",
        ),
        ({"train_edges": [(0, 1, 2e9), (0, 1, 2e9)]}, TRAIN_TOTAL_MESSAGE),
        ({"train_edges": [(0, 1, 6e8), (2, 3, 6e8)]}, TRAIN_TOTAL_MESSAGE),
    ],
    ids=[
        "negative_num_nodes",
        "empty_partition",
        "short_partition",
        "negative_label",
        "train_node_too_large",
        "train_node_negative",
        "negative_train_weight",
        "nan_train_weight",
        "negative_density_in",
        "nan_density_out",
        "negative_concentration_in",
        "nan_concentration_out",
        "negative_degree_concentration",
        "train_block_total_overflows",
        "train_total_overflows",
    ],
)
def test_bad_arguments_raise_value_error(changes, message):
    # Such points indexed outside the tables or turned every term into NaN.
    with pytest.raises(ValueError) as caught:
        score(**changes)
    assert str(caught.value) == message


@pytest.mark.parametrize(
    "test_edges, message",
    [
        ([(0, 5, 1.0)], "test edge contains out-of-range node index"),
        ([(-1, 0, 1.0)], "test edge contains out-of-range node index"),
        ([(0, 1, -1.0)], "test edge weight must be finite and non-negative"),
        ([(0, 1, math.inf)], "test edge weight must be finite and non-negative"),
        ([(0, 1, 2147483647.0)], TEST_TOTAL_MESSAGE),
        ([(2, 2, 1.1e9)], TEST_TOTAL_MESSAGE),
    ],
    ids=[
        "node_too_large",
        "node_negative",
        "negative_weight",
        "infinite_weight",
        "weight_overflows",
        "self_loop_overflows",
    ],
)
def test_bad_test_edges_raise_runtime_error(test_edges, message):
    # A negative test weight gave NaN, an infinite one had no nearest integer, and
    # rounded weights beyond 32-bit counts overflowed ln n! (NaN).
    with pytest.raises(RuntimeError) as caught:
        score(test_edges=test_edges)
    assert str(caught.value) == message


# Regression: a fractional held-out weight inside a group raised "log_factorial2 called with
# odd integer"; held-out weights now become counts as training weights do.
@pytest.mark.parametrize(
    "fractional, whole",
    [
        ([(0, 1, 0.5)], [(0, 1, 1.0)]),
        ([(2, 2, 0.25), (3, 4, 1.5)], [(2, 2, 0.0), (3, 4, 2.0)]),
        ([(0, 3, 2.5), (1, 1, 0.5)], [(0, 3, 3.0), (1, 1, 1.0)]),
    ],
)
def test_fractional_test_weights_count_as_their_nearest_integer(fractional, whole):
    assert score(test_edges=fractional) == score(test_edges=whole)


def test_all_ten_arguments_are_required():
    with pytest.raises(TypeError):
        _velt.log_posterior_predictive_at_point(5, TRAIN, TEST, PARTITION, 0.7, 0.3, 1.5, 0.8, 2.0)
