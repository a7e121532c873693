"""fit_backend: arguments, validation, reproducibility and concurrent calls."""

import threading

import pytest

import _velt

# Two 4-cliques joined by one edge.
TWO_CLIQUES = [
    (base + i, base + j, 1.0) for base in (0, 4) for i in range(4) for j in range(i + 1, 4)
] + [(3, 4, 1.0)]

QUICK = dict(sweeps=2, burn_sweeps=2, num_chains=2, samples_per_chain=2)

ACCEPTED = (
    "velt, general_canonical, general_unified, simple_velt, general_velt, hybrid_velt, "
    "planted_partition, traditional_SBM, traditional_DCSBM, traditional_GDCSBM, "
    "microcanonical_SBM, microcanonical_DCSBM"
)


def quick_fit(**overrides):
    arguments = dict(num_nodes=8, edges=TWO_CLIQUES, **QUICK)
    arguments.update(overrides)
    return _velt.fit_backend(**arguments)


def rows(result):
    """Every sample as a tuple of its table cells, in sample order."""
    return [tuple(row) for row in result.samples_df().itertuples(index=False)]


def test_defaults_run_two_chains_of_one_sample_silently(capfd):
    result = _velt.fit_backend(10, [])
    assert type(result) is _velt.FitResult
    table = result.samples_df()
    assert list(table["chain_id"]) == [0, 1]
    assert [f"node_{v}_group" for v in range(10)] == list(table.columns[-10:])
    assert len(result.mdl_partition()) == 10
    assert capfd.readouterr().err == ""


def test_arguments_by_position_match_keywords():
    positional = _velt.fit_backend(8, TWO_CLIQUES, "simple_velt", False, 2, 3, 2, 2, 2, 9,
                                   False, [], True, True)
    keywords = _velt.fit_backend(
        num_nodes=8, edges=TWO_CLIQUES, model="simple_velt", degree_correction=False,
        sweeps=2, burn_sweeps=3, num_chains=2, samples_per_chain=2, thinning=2, seed=9,
        show_progress=False, initial_partition=[], num_groups_fixed=True,
        store_posterior_predictive_data=True)
    assert rows(positional) == rows(keywords)
    assert set(positional.samples_df()["degree_correction"]) == {0.0}


@pytest.mark.parametrize(
    "overrides, message",
    [
        (dict(num_nodes=-1, sweeps=0), "num_nodes must be non-negative"),
        (dict(sweeps=0), "invalid MCMC schedule parameters"),
        (dict(burn_sweeps=-1), "invalid MCMC schedule parameters"),
        (dict(num_chains=0), "invalid MCMC schedule parameters"),
        (dict(samples_per_chain=0), "invalid MCMC schedule parameters"),
        (dict(thinning=0), "invalid MCMC schedule parameters"),
        (dict(burn_sweeps=2**30, num_chains=2), "invalid MCMC schedule parameters"),
        (dict(thinning=0, model="nope"), "invalid MCMC schedule parameters"),
        (dict(model=" velt", edges=[(0, 8, 1.0)]), f"unknown model ' velt'. Accepted: {ACCEPTED}"),
        (dict(edges=[(0, 8, 1.0)]), "edge contains out-of-range node index"),
        (dict(edges=[(-1, 0, 1.0)]), "edge contains out-of-range node index"),
        (dict(edges=[(0, 1, -2.0)]), "edge weight must be non-negative"),
        (dict(initial_partition=[0, 1, 2]), "initial_partition must have num_nodes labels"),
    ],
    ids=["nodes-first", "sweeps", "burn", "chains", "samples", "thinning", "overflow",
         "schedule-before-model", "model-before-edge", "edge-range", "edge-negative-node",
         "negative-weight", "partition-length"],
)
def test_invalid_calls_raise_value_error_before_any_output(overrides, message, capfd):
    with pytest.raises(ValueError) as caught:
        quick_fit(show_progress=True, **overrides)
    assert str(caught.value) == message
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize(
    "overrides",
    [dict(sweeps=1.5), dict(num_nodes=8.0), dict(edges=[(0, 1.5, 1.0)]), dict(model=3),
     dict(initial_partition=[0.5] * 8)],
    ids=["float-sweeps", "float-nodes", "float-node-index", "int-model", "float-labels"],
)
def test_unconvertible_arguments_raise_type_error(overrides):
    with pytest.raises(TypeError):
        quick_fit(**overrides)


def test_self_loop_and_repeated_edges_reach_the_chains():
    # A fractional self-loop used to leave an odd diagonal count, which made every chain throw.
    result = quick_fit(edges=TWO_CLIQUES + [(2, 2, 0.5), (1, 0, 2.5)])
    assert len(result.samples_df()) == 4


def test_same_seed_gives_same_samples_and_chains_differ():
    first = rows(quick_fit(seed=77))
    assert first == rows(quick_fit(seed=77))
    chain_0 = [row[2:] for row in first[:2]]  # without sample_id and chain_id
    chain_1 = [row[2:] for row in first[2:]]
    assert chain_0 != chain_1


def test_empty_graph_has_empty_samples():
    result = quick_fit(num_nodes=0, edges=[])
    table = result.samples_df()
    assert list(table["num_groups"]) == [0, 0, 0, 0]
    assert list(table["description_length"]) == [0.0] * 4
    assert len(table.columns) == 14
    assert result.mdl_partition() == []


def test_progress_bars_close_at_their_totals(capfd):
    quick_fit(show_progress=True)
    err = capfd.readouterr().err
    assert err.startswith("\rWarmup:         0 /      4 [  0%]")
    assert "\rWarmup:         4 /      4 [100%]\n\rSampling:       0 /      4 [  0%]" in err
    assert err.endswith("\rSampling:       4 /      4 [100%]\n")


def test_concurrent_calls_from_python_threads_are_independent():
    seeds = [3, 4, 5, 6]
    expected = {seed: rows(quick_fit(seed=seed, burn_sweeps=20)) for seed in seeds}
    got = {}
    errors = []

    def work(seed):
        try:
            got[seed] = rows(quick_fit(seed=seed, burn_sweeps=20))
        except Exception as error:  # reported below, never lost in the thread
            errors.append(error)

    threads = [threading.Thread(target=work, args=(seed,)) for seed in seeds]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []
    assert got == expected

