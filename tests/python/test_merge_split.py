"""The merge-split method and description_length from Python."""

import pytest

import _velt

# Two 4-cliques joined by one edge.
TWO_CLIQUES = [
    (base + i, base + j, 1.0) for base in (0, 4) for i in range(4) for j in range(i + 1, 4)
] + [(3, 4, 1.0)]
QUICK = dict(sweeps=3, burn_sweeps=20, num_chains=2, samples_per_chain=3, seed=5)


def same_groups(a, b):
    return all((a[u] == a[v]) == (b[u] == b[v]) for u in range(len(a)) for v in range(len(a)))


def test_default_method_is_the_single_node_chain():
    plain = _velt.fit_backend(8, TWO_CLIQUES, **QUICK)
    named = _velt.fit_backend(8, TWO_CLIQUES, **QUICK, method="single-node")
    assert plain.samples_df().equals(named.samples_df())


def test_merge_split_finds_the_cliques_and_its_mdl_is_scored_no_lower_than_the_minimum():
    # Two 6-cliques and one bridge: two groups describe it best (four-node cliques
    # are too small for the model to prefer them over one group).
    edges = [(b + i, b + j, 1.0) for b in (0, 6) for i in range(6) for j in range(i + 1, 6)]
    edges.append((5, 6, 1.0))
    result = _velt.fit_backend(12, edges, model="simple_velt", **QUICK, method="merge-split")
    partition = result.mdl_partition()
    assert same_groups(partition, [0] * 6 + [1] * 6)
    best = _velt.description_length(12, edges, partition, model="simple_velt")
    assert best <= result.mdl_value() + 1e-9
    # Same seed, same chains.
    again = _velt.fit_backend(12, edges, model="simple_velt", **QUICK, method="merge-split")
    assert again.samples_df().equals(result.samples_df())


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: _velt.fit_backend(8, TWO_CLIQUES, method="gibbs"), "unknown method 'gibbs'"),
        (lambda: _velt.description_length(8, TWO_CLIQUES, [0] * 7), "partition must have"),
        (lambda: _velt.description_length(8, [(0, 8, 1.0)], [0] * 8), "out-of-range"),
        (lambda: _velt.description_length(8, TWO_CLIQUES, [0] * 8, model="x"), "unknown model"),
        (lambda: _velt.description_length(0, [], []), "num_nodes must be positive"),
    ],
)
def test_bad_input_raises_value_error(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_description_length_prefers_the_cliques_and_leaves_a_sampler_chain_alone():
    split = _velt.description_length(8, TWO_CLIQUES, [7] * 4 + [-2] * 4)
    lumped = _velt.description_length(8, TWO_CLIQUES, [0] * 8)
    assert split < lumped

    def chain(score_between):
        adjacency = [{} for _ in range(8)]
        for u, v, w in TWO_CLIQUES:
            adjacency[u][v] = adjacency[v][u] = w
        sampler = _velt.MCMC(adjacency, [0, 1] * 4, 2, seed=3)
        sampler.MCMC_sweep()
        if score_between:
            _velt.description_length(8, TWO_CLIQUES, [0] * 8)
        sampler.MCMC_sweep()
        return list(sampler.partition)

    assert chain(True) == chain(False)
