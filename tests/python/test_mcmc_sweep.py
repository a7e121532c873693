"""MCMC.MCMC_sweep drives one chain from Python: labels, descent, timing, determinism."""

import math
import random
import threading

import pytest

import _velt


def planted_graph(num_nodes, groups, mean_degree_in, mean_degree_out, seed):
    """Symmetric adjacency of a planted partition with integer weights 1-3."""
    rng = random.Random(seed)
    size = num_nodes / groups
    p_in = mean_degree_in / (size - 1)
    p_out = mean_degree_out / (num_nodes - size)
    neighbors = [{} for _ in range(num_nodes)]
    for u in range(num_nodes):
        for v in range(u + 1, num_nodes):
            p = p_in if u % groups == v % groups else p_out
            if rng.random() < p:
                w = float(rng.randint(1, 3))
                neighbors[u][v] = w
                neighbors[v][u] = w
    return neighbors


def random_partition(num_nodes, groups, seed):
    rng = random.Random(seed)
    return list(range(groups)) + [rng.randrange(groups) for _ in range(num_nodes - groups)]


@pytest.fixture(scope="module")
def graph_300():
    return planted_graph(300, 4, 8.0, 2.0, seed=3)


def make_sampler(neighbors, partition, seed=7, **kwargs):
    kwargs.setdefault("degree_correction", 0.5)
    return _velt.MCMC(neighbors, partition, max(partition) + 1, seed=seed, **kwargs)


def assert_compact(partition, num_groups):
    assert set(partition) == set(range(num_groups))


def test_two_hundred_sweeps_keep_labels_compact_and_lower_the_description_length(graph_300):
    sampler = make_sampler(graph_300, random_partition(300, 10, seed=1))
    start = sampler.H_A_b
    for _ in range(200):
        assert sampler.MCMC_sweep() is None
        assert_compact(sampler.partition, sampler.num_groups)
    assert sampler.H_A_b < start
    assert math.isclose(sampler.H_A_b, sampler.H_A_G_b + sampler.H_b, rel_tol=1e-12)
    assert sampler.check_state_bookkeeping() is None


@pytest.mark.parametrize(
    "call",
    [lambda s: s.MCMC_sweep(), lambda s: s.MCMC_sweep(1.0), lambda s: s.MCMC_sweep(beta=1.0)],
    ids=["default", "positional", "keyword"],
)
def test_default_beta_is_one(graph_300, call):
    reference = make_sampler(graph_300, random_partition(300, 5, seed=2))
    for _ in range(3):
        reference.MCMC_sweep(1.0)
    expected = (reference.partition, reference.H_A_b, reference.density_in)
    sampler = make_sampler(graph_300, random_partition(300, 5, seed=2))
    for _ in range(3):
        call(sampler)
    assert (sampler.partition, sampler.H_A_b, sampler.density_in) == expected


def test_same_seed_same_chain_and_other_seeds_diverge(graph_300):
    def run(seed):
        sampler = make_sampler(graph_300, random_partition(300, 6, seed=4), seed=seed)
        for _ in range(10):
            sampler.MCMC_sweep()
        return sampler.partition, sampler.H_A_b, sampler.variation_in

    first = run(11)
    assert run(11) == first
    assert run(12) != first


def chain_state(sampler):
    return sampler.partition, sampler.H_A_b, sampler.variation_in, sampler.density_in


def sweep_ten(sampler):
    for _ in range(10):
        sampler.MCMC_sweep()


# Regression: building another sampler reseeded the thread's engine and changed this chain.
def test_other_samplers_leave_a_chain_alone(graph_300):
    alone = make_sampler(graph_300, random_partition(300, 6, seed=4), seed=11)
    sweep_ten(alone)
    sampler = make_sampler(graph_300, random_partition(300, 6, seed=4), seed=11)
    other = make_sampler(graph_300, random_partition(300, 3, seed=5), seed=99)
    sampler.MCMC_sweep()
    other.MCMC_sweep()
    for _ in range(9):
        sampler.MCMC_sweep()
    assert chain_state(sampler) == chain_state(alone)


# Regression: a sampler swept on another thread drew from that thread's randomly seeded engine.
def test_sweeping_on_another_thread_follows_the_seed(graph_300):
    on_this_thread = make_sampler(graph_300, random_partition(300, 6, seed=4), seed=11)
    sweep_ten(on_this_thread)
    states = []
    for _ in range(2):
        sampler = make_sampler(graph_300, random_partition(300, 6, seed=4), seed=11)
        worker = threading.Thread(target=sweep_ten, args=(sampler,))
        worker.start()
        worker.join()
        states.append(chain_state(sampler))
    assert states == [chain_state(on_this_thread)] * 2


def test_timing_fields_after_sweeps(graph_300):
    sampler = make_sampler(graph_300, random_partition(300, 6, seed=5))
    for _ in range(3):
        sampler.MCMC_sweep()
    assert sampler.time_merge_proposals == 0.0
    assert sampler.time_split_proposals == 0.0
    assert sampler.time_single_site_proposals > 0.0
    assert sampler.time_parameter_proposals > 0.0
    terms = sampler.time_H_k + sampler.time_H_M + sampler.time_H_A_G_k_M_b
    assert 0.0 < terms <= sampler.time_single_site_proposals


@pytest.mark.parametrize(
    "neighbors, partition",
    [([], []), ([{}], [0]), ([{1: 1.0}, {0: 1.0}], [0, 1]), ([{}, {}, {}], [0, 0, 1])],
    ids=["empty", "single-node", "two-nodes", "edgeless"],
)
def test_tiny_graphs_sweep_without_ending_the_process(neighbors, partition):
    sampler = _velt.MCMC(neighbors, partition, len(set(partition)), seed=3)
    for _ in range(20):
        sampler.MCMC_sweep()
    assert len(sampler.partition) == len(partition)
    if partition:
        assert_compact(sampler.partition, sampler.num_groups)
    sampler.check_state_bookkeeping()


@pytest.mark.parametrize("beta", [0.0, 0.5, 5.0, math.inf], ids=["zero", "half", "cold", "inf"])
def test_any_temperature_keeps_the_bookkeeping_consistent(graph_300, beta):
    sampler = make_sampler(graph_300, random_partition(300, 8, seed=6))
    for _ in range(5):
        sampler.MCMC_sweep(beta)
    assert_compact(sampler.partition, sampler.num_groups)
    sampler.check_state_bookkeeping()


@pytest.mark.parametrize("beta", ["hot", None, [1.0]], ids=["str", "none", "list"])
def test_beta_of_the_wrong_type_raises_type_error(beta):
    sampler = _velt.MCMC([{1: 1.0}, {0: 1.0}], [0, 1], 2)
    with pytest.raises(TypeError):
        sampler.MCMC_sweep(beta)
