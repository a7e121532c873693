"""The native chain follows the same random path as an independent pure-Python chain."""

import math
import random

import pytest

import _velt
from reference_chain import Engine, ReferenceChain, round_half_away, shuffle


def planted_graph(num_nodes, num_blocks, seed, self_loops=True):
    """Adjacency maps of a small planted-partition graph with weights 1-3."""
    rnd = random.Random(seed)
    neighbors = [dict() for _ in range(num_nodes)]
    for i in range(num_nodes):
        for j in range(i + 1, num_nodes):
            p = 0.5 if i % num_blocks == j % num_blocks else 0.08
            if rnd.random() < p:
                w = float(rnd.randint(1, 3))
                neighbors[i][j] = w
                neighbors[j][i] = w
    if self_loops:
        neighbors[0][0] = 4.0
    return neighbors


CONFIGS = {
    "defaults": dict(),
    "free_variations": dict(variation_in=0.4, variation_out=0.7, degree_correction=0.5),
    "not_assortative_fixed": dict(assortative=False, variation_in=0.5, variation_in_fixed=True,
                                  variation_out=0.5, variation_out_fixed=True,
                                  degree_correction=0.0, degree_correction_fixed=True),
    "num_groups_fixed": dict(num_groups_fixed=True, variation_in=0.3, variation_out=0.6,
                             degree_correction=0.5),
    "planted_densities": dict(variation_in=0.0, variation_in_fixed=True, variation_out=0.0,
                              variation_out_fixed=True, degree_correction=0.5,
                              density_in=0.4, density_out=0.05),
}


@pytest.mark.parametrize("beta", [1.0, 0.3], ids=["beta1", "beta0.3"])
@pytest.mark.parametrize("name", sorted(CONFIGS))
def test_native_chain_matches_reference(name, beta):
    config = dict(CONFIGS[name], seed=17)
    neighbors = planted_graph(24, 3, seed=5)
    start = [i % 4 for i in range(24)]
    native = _velt.MCMC(neighbors, start, 4, **config)
    reference = ReferenceChain(neighbors, start, **config)
    for sweep in range(12):
        native.MCMC_sweep(beta)
        reference.sweep(beta)
        where = f"after sweep {sweep}"
        assert native.partition == reference.partition, where
        assert native.num_groups == reference.B, where
        for field in ("variation_in", "variation_out", "degree_correction",
                      "density_in", "density_out"):
            assert getattr(native, field) == pytest.approx(getattr(reference, field), rel=1e-12, abs=1e-300), (field, where)
        for term in ("H_b", "H_M", "H_k", "H_A_G_k_M_b", "H_A_G_b", "H_A_b"):
            assert getattr(native, term) == pytest.approx(getattr(reference, term), rel=1e-9, abs=1e-9), (term, where)


def reference_fit_samples(num_nodes, edges, seed, chain, *, burn, sweeps, samples, thinning):
    """What one chain of a "general_velt" fit with degree correction should store."""
    neighbors = [dict() for _ in range(num_nodes)]
    for u, v, w in edges:
        if u == v:
            neighbors[u][u] = neighbors[u].get(u, 0.0) + 2 * round_half_away(w)
        else:
            neighbors[u][v] = neighbors[u].get(v, 0.0) + w
            neighbors[v][u] = neighbors[v].get(u, 0.0) + w
    engine = Engine(seed + chain)
    groups = max(1, int(math.sqrt(num_nodes))) if num_nodes > 1 else 1
    start = [i % groups for i in range(num_nodes)]
    shuffle(start, engine)
    variation_in, variation_out = engine.canonical(), engine.canonical()
    ref = ReferenceChain(neighbors, start, variation_in=variation_in, variation_out=variation_out,
                         degree_correction=0.5, degree_correction_fixed=True, seed=seed + chain)
    for _ in range(burn):
        ref.sweep()
    stored = []
    for _ in range(samples):
        for _ in range(sweeps):
            ref.sweep()
        stored.append((list(ref.partition), ref.variation_in, ref.variation_out, ref.H_A_b))
        for _ in range(thinning - 1):
            ref.sweep()
    return stored


def test_fit_chains_start_and_run_like_the_reference():
    rnd = random.Random(11)
    edges = [(u, v, float(rnd.randint(1, 3))) for u in range(21) for v in range(u + 1, 21)
             if rnd.random() < (0.5 if u % 3 == v % 3 else 0.1)]
    edges.append((4, 4, 1.0))
    schedule = dict(burn=3, sweeps=2, samples=2, thinning=2)
    fit = _velt.fit_backend(21, edges, model="general_velt", sweeps=2, burn_sweeps=3,
                            num_chains=2, samples_per_chain=2, thinning=2, seed=40)
    table = fit.samples_df()
    node_columns = [f"node_{v}_group" for v in range(21)]
    for chain in range(2):
        expected = reference_fit_samples(21, edges, 40, chain, **schedule)
        rows = table[table.chain_id == chain]
        for (_, row), (partition, v_in, v_out, total) in zip(rows.iterrows(), expected):
            assert [int(row[c]) for c in node_columns] == partition
            assert row.variation_in == pytest.approx(v_in, rel=1e-12)
            assert row.variation_out == pytest.approx(v_out, rel=1e-12)
            assert row.description_length == pytest.approx(total, rel=1e-9)
