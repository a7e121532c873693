"""The MCMC class: construction, read-only state, input checks and the description-length terms."""

import math

import networkx as nx
import pytest

import _velt
from formulas import (
    log_binom,
    log_factorial,
    log_factorial2,
    log_neg_binom,
    variation_to_concentration,
)

TIMINGS = [
    "time_H_k",
    "time_H_M",
    "time_H_A_G_k_M_b",
    "time_single_site_proposals",
    "time_merge_proposals",
    "time_split_proposals",
    "time_parameter_proposals",
]
TERMS = ["H_b", "H_M", "H_k", "H_A_G_k_M_b", "H_A_G_b", "H_A_b"]
PROPERTIES = [
    "num_groups",
    "density_in",
    "density_out",
    "variation_in",
    "variation_out",
    "degree_correction",
    "H_A_b",
    "H_b",
    "H_M",
    "H_k",
    "H_A_G_k_M_b",
    "H_A_G_b",
    "partition",
    *TIMINGS,
]


def adjacency(num_nodes, edges):
    """Every edge in both directions; a self-loop once under its node, twice its weight."""
    neighbors = [{} for _ in range(num_nodes)]
    for u, v, w in edges:
        if u == v:
            neighbors[u][u] = neighbors[u].get(u, 0.0) + 2 * w
        else:
            neighbors[u][v] = neighbors[u].get(v, 0.0) + w
            neighbors[v][u] = neighbors[v].get(u, 0.0) + w
    return neighbors


def pair():
    return [{1: 1.0}, {0: 1.0}]


# ---------------------------------------------------------------- the class surface


def test_two_nodes_with_defaults():
    s = _velt.MCMC(pair(), [0, 1], 2)
    assert s.num_groups == 2
    assert s.partition == [0, 1]
    assert all(getattr(s, name) == 0.0 for name in TIMINGS)
    assert all(math.isfinite(getattr(s, name)) for name in TERMS)


def test_num_groups_comes_from_the_labels():
    assert _velt.MCMC(pair(), [0, 1], 5).num_groups == 2


def test_partition_is_a_fresh_list_at_each_read():
    s = _velt.MCMC(pair(), [0, 1], 2)
    first, second = s.partition, s.partition
    assert first == second and first is not second
    first[0] = 7
    assert s.partition == [0, 1]


@pytest.mark.parametrize("name", PROPERTIES)
def test_properties_are_read_only(name):
    s = _velt.MCMC(pair(), [0, 1], 2)
    with pytest.raises(AttributeError):
        setattr(s, name, getattr(s, name))


def test_members_are_registered_in_order():
    public = [name for name in vars(_velt.MCMC) if not name.startswith("_")]
    assert [name for name in public if name != "MCMC_sweep"] == [
        *PROPERTIES,
        "check_state_bookkeeping",
    ]


def test_arguments_by_position_equal_arguments_by_keyword():
    values = dict(
        neighbors=adjacency(4, [(0, 1, 1), (1, 2, 2), (2, 3, 1)]),
        partition=[0, 0, 1, 1],
        num_groups=2,
        num_groups_fixed=True,
        assortative=False,
        variation_in=0.4,
        variation_in_fixed=True,
        variation_out=0.2,
        variation_out_fixed=True,
        degree_correction=0.3,
        degree_correction_fixed=True,
        seed=11,
        density_in=0.6,
        density_out=0.1,
    )
    by_position = _velt.MCMC(*values.values())
    by_keyword = _velt.MCMC(**values)
    for name in PROPERTIES:
        assert getattr(by_position, name) == getattr(by_keyword, name)
    assert by_keyword.variation_in == 0.4
    assert by_keyword.density_out == 0.6  # tied to density_in when not assortative


def test_seed_must_fit_a_32_bit_int():
    with pytest.raises(TypeError):
        _velt.MCMC(pair(), [0, 1], 2, seed=2**31)
    _velt.MCMC(pair(), [0, 1], 2, seed=2**31 - 1)


def test_missing_or_mistyped_arguments_raise_type_error():
    with pytest.raises(TypeError):
        _velt.MCMC(pair(), [0, 1])
    with pytest.raises(TypeError):
        _velt.MCMC("ab", [0, 1], 2)


def test_audit_on_untouched_sampler_returns_none_silently(capfd):
    s = _velt.MCMC(pair(), [0, 1], 2)
    assert s.check_state_bookkeeping() is None
    assert s.check_state_bookkeeping(throw_error=False) is None
    assert capfd.readouterr() == ("", "")


# Regression: a sampler without nodes had no defined state; a fit with
# num_nodes = 0 relies on B = 0 and all six terms 0.
def test_empty_partition_has_no_groups_and_zero_terms():
    s = _velt.MCMC([], [], 0)
    assert s.num_groups == 0 and s.partition == []
    assert [getattr(s, name) for name in TERMS] == [0.0] * 6
    s.check_state_bookkeeping()


# ---------------------------------------------------------------- rejected input

INF, NAN = math.inf, math.nan
REJECTED = [
    ("negative-label", dict(partition=[0, -1]), "non-negative"),
    ("gap-in-labels", dict(partition=[0, 2, 2], neighbors=[{}, {}, {}]), "unused label"),
    ("fewer-maps-than-nodes", dict(neighbors=[{1: 1.0}]), "one map per node"),
    ("neighbor-too-large", dict(neighbors=[{2: 1.0}, {}]), r"outside \[0, 2\)"),
    ("neighbor-negative", dict(neighbors=[{-1: 1.0}, {}]), r"outside \[0, 2\)"),
    ("negative-weight", dict(neighbors=[{1: -1.0}, {0: -1.0}]), "non-negative"),
    ("nan-weight", dict(neighbors=[{1: NAN}, {0: NAN}]), "finite"),
    ("infinite-weight", dict(neighbors=[{1: INF}, {0: INF}]), "finite"),
    ("asymmetric-weight", dict(neighbors=[{1: 1.0}, {0: 2.0}]), "symmetric"),
    ("missing-reverse", dict(neighbors=[{1: 1.0}, {}]), "symmetric"),
    ("total-beyond-32-bit", dict(neighbors=[{1: 2e9}, {0: 2e9}]), "32-bit"),
    ("variation-in-above-1", dict(variation_in=1.5), "variation_in must be in"),
    ("variation-in-below-0", dict(variation_in=-0.1), "variation_in must be in"),
    ("variation-in-nan", dict(variation_in=NAN), "variation_in must be in"),
    ("variation-out-nan", dict(variation_out=NAN), "variation_out must be in"),
    ("variation-out-above-1", dict(variation_out=2.0), "variation_out must be in"),
    ("degree-correction-above-1", dict(degree_correction=1.01), "degree_correction must be"),
    ("degree-correction-nan", dict(degree_correction=NAN), "degree_correction must be"),
    ("density-in-nan", dict(density_in=NAN), r"density_in must be a number \(negative"),
    ("density-in-zero", dict(density_in=0.0, density_out=0.5), "density_in must be a finite"),
    ("density-in-infinite", dict(density_in=INF, density_out=0.5), "density_in must be a"),
    ("density-out-zero", dict(density_in=0.5, density_out=0.0), "density_out must be a"),
    ("density-out-negative", dict(density_in=0.5, density_out=-1.0), "density_out must be a"),
    ("density-out-nan", dict(density_in=0.5, density_out=NAN), "density_out must be a"),
    ("density-out-infinite", dict(density_in=0.5, density_out=INF), "density_out must be a"),
    ("terms-not-finite", dict(partition=[0, 0], density_in=1e308, density_out=1e308), "finite"),
]


@pytest.mark.parametrize(
    "changes, message", [case[1:] for case in REJECTED], ids=[case[0] for case in REJECTED]
)
def test_rejected_input_raises_value_error(changes, message):
    arguments = dict(neighbors=pair(), partition=[0, 1], num_groups=2) | changes
    with pytest.raises(ValueError, match=message) as caught:
        _velt.MCMC(**arguments)
    text = str(caught.value)
    assert text == text.lower()
    assert not text.endswith(".")


ACCEPTED = [
    ("variations-at-bounds", dict(variation_in=0.0, variation_out=1.0, degree_correction=0.0)),
    ("derived-densities-ignore-density-out", dict(density_in=-5.0, density_out=NAN)),
    ("extra-empty-maps", dict(neighbors=[{1: 1.0}, {0: 1.0}, {}])),
    ("zero-and-fractional-weights", dict(neighbors=[{1: 0.0}, {0: 0.0}])),
]


@pytest.mark.parametrize(
    "changes", [case[1] for case in ACCEPTED], ids=[case[0] for case in ACCEPTED]
)
def test_boundary_input_is_accepted(changes):
    arguments = dict(neighbors=pair(), partition=[0, 1], num_groups=2) | changes
    s = _velt.MCMC(**arguments)
    assert all(math.isfinite(getattr(s, name)) for name in TERMS)


def test_a_block_count_beyond_what_the_smallest_concentration_survives_scores_finitely():
    # At variation 1 the concentration is floored to 1e-12, which c + k - 1 loses
    # from k = 2**14 on; the state was refused as infinite. Sweeps then keep every
    # term equal to its recount (the audit raises otherwise).
    heavy = [{1: 20000.0}, {0: 20000.0, 2: 1.0}, {1: 1.0}]
    s = _velt.MCMC(heavy, [0, 0, 0], 1, variation_in=1.0, variation_out=1.0, seed=3)
    assert all(math.isfinite(getattr(s, name)) for name in TERMS)
    for _ in range(20):
        s.MCMC_sweep(1.0)
    assert all(math.isfinite(getattr(s, name)) for name in TERMS)


def test_odd_self_loop_entry_keeps_its_runtime_error():
    with pytest.raises(RuntimeError, match="log_factorial2 called with odd integer: 3"):
        _velt.MCMC([{0: 3.0}], [0], 1)


# ---------------------------------------------------------------- the terms, recomputed here


def nearest(w):
    return math.floor(w + 0.5)  # weights are non-negative: halves go up


def expected_terms(neighbors, partition, assortative, variations, density_in, density_out):
    """The six terms from the formulas, with whole-number weights as the sampler holds them."""
    variation_in, variation_out, degree_correction = variations
    n = len(partition)
    b = max(partition) + 1
    counts = [partition.count(r) for r in range(b)]
    degrees = [sum(nearest(w) for w in row.values()) for row in neighbors[:n]]
    e = [[0] * b for _ in range(b)]
    for i in range(n):
        for j, w in neighbors[i].items():
            e[partition[i]][partition[j]] += nearest(w)
    e_sum = [sum(row) for row in e]
    num_edges = nearest(0.5 * sum(nearest(w) for row in neighbors for w in row.values()))

    if density_in < 0:
        overall = num_edges / (n * n * 0.5)
        fallback = overall if overall > 0 else 1.0
        within_pairs = sum(c * c * 0.5 for c in counts)
        between_pairs = sum(counts[r] * counts[s] for r in range(b) for s in range(r + 1, b))
        if assortative and b > 1 and within_pairs > 0 and between_pairs > 0:
            density_in = sum(e[r][r] * 0.5 for r in range(b)) / within_pairs
            if not density_in > 0:
                density_in = fallback
            density_out = sum(e[r][s] for r in range(b) for s in range(r + 1, b)) / between_pairs
            if not density_out > 0:
                density_out = density_in * 0.1
        else:
            density_in = density_out = fallback
    if not assortative and b > 1:
        density_out = density_in

    c_in = variation_to_concentration(variation_in)
    c_out = variation_to_concentration(variation_out)
    c_dc = variation_to_concentration(degree_correction)

    h_b = math.log(n) + log_binom(n - 1, b - 1) + log_factorial(n)
    for c in counts:
        h_b -= log_factorial(c)

    h_m = 0.0
    for r in range(b):
        h_m -= log_neg_binom(e[r][r] // 2, counts[r] * counts[r] * density_in * 0.5, c_in)
        for s in range(r + 1, b):
            h_m -= log_neg_binom(e[r][s], counts[r] * density_out * counts[s], c_out)

    h_k = 0.0
    if c_dc < 1e8:
        c = max(c_dc, 1e-12)
        for r in range(b):
            h_k += log_binom(e_sum[r] + counts[r] * c - 1, counts[r] * c - 1)
        for k in degrees:
            h_k -= log_binom(k + c - 1, c - 1)
    else:
        for r in range(b):
            h_k += e_sum[r] * math.log(counts[r]) - log_factorial(e_sum[r])
        for k in degrees:
            h_k += log_factorial(k)

    h_a = 0.0
    for i in range(n):
        for j, w in neighbors[i].items():
            if j > i:
                h_a += log_factorial(nearest(w))
            elif j == i:
                h_a += log_factorial2(nearest(w))
        h_a -= log_factorial(degrees[i])
    for r in range(b):
        h_a += log_factorial(e_sum[r])
    for r in range(b):
        h_a -= log_factorial2(e[r][r])
        for s in range(r + 1, b):
            h_a -= log_factorial(e[r][s])

    h_agb = (h_a + h_k) + h_m
    return dict(
        H_b=h_b, H_M=h_m, H_k=h_k, H_A_G_k_M_b=h_a, H_A_G_b=h_agb, H_A_b=h_agb + h_b
    ), (density_in, density_out)


def karate():
    graph = nx.karate_club_graph()
    edges = [(u, v, float(d.get("weight", 1))) for u, v, d in graph.edges(data=True)]
    partition = [0 if graph.nodes[i]["club"] == "Mr. Hi" else 1 for i in graph.nodes]
    return adjacency(graph.number_of_nodes(), edges), partition


GRAPHS = {
    "path-two-groups-defaults": (
        adjacency(5, [(0, 1, 1), (1, 2, 1), (2, 3, 1), (3, 4, 1)]),
        [0, 0, 0, 1, 1],
        dict(),
    ),
    "weighted-self-loop-bisected-priors": (
        adjacency(
            6, [(0, 1, 2), (0, 2, 1.5), (1, 2, 3), (2, 3, 1), (3, 4, 2), (4, 5, 1), (5, 5, 1)]
        ),
        [0, 0, 0, 1, 1, 2],
        dict(variation_in=0.5, variation_out=0.2, degree_correction=0.3),
    ),
    "not-assortative-given-densities-uniform-degrees": (
        adjacency(5, [(0, 1, 1), (1, 2, 4), (2, 3, 1), (3, 4, 2), (0, 4, 1), (1, 3, 1)]),
        [1, 0, 1, 2, 0],
        dict(assortative=False, degree_correction=0.0, density_in=0.4, density_out=0.9),
    ),
    "poisson-blocks-edgeless-group": (
        adjacency(4, [(0, 1, 3)]),
        [0, 0, 1, 1],
        dict(variation_in=0.0, variation_out=0.0, degree_correction=0.7),
    ),
    "karate-club-by-club": (*karate(), dict(variation_in=0.3, degree_correction=0.6)),
    "karate-club-one-group": (karate()[0], [0] * 34, dict(variation_out=0.0)),
}


@pytest.mark.parametrize("graph", GRAPHS.values(), ids=GRAPHS.keys())
def test_terms_match_an_independent_evaluation(graph):
    neighbors, partition, options = graph
    s = _velt.MCMC(neighbors, partition, 0, **options)
    variations = tuple(
        options.get(name, 1.0) for name in ("variation_in", "variation_out", "degree_correction")
    )
    expected, densities = expected_terms(
        neighbors,
        partition,
        options.get("assortative", True),
        variations,
        options.get("density_in", -1.0),
        options.get("density_out", -1.0),
    )
    assert (s.density_in, s.density_out) == pytest.approx(densities, rel=1e-15)
    for name, value in expected.items():
        assert getattr(s, name) == pytest.approx(value, rel=1e-12, abs=1e-12), name
