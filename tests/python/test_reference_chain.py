"""The native chain follows the same random path as an independent pure-Python chain."""

import random

import pytest

import _velt
from reference_chain import ReferenceChain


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
