"""FitResult as plain data: pickling, and combining the results of single chains."""

import copy
import pickle

import numpy as np
import pytest

import _velt
from result_queries import assert_same_queries

# Two planted groups of 8 with a few edges between them.
PLANTED = [(u, v, 1.0) for u in range(16) for v in range(u + 1, 16) if (u < 8) == (v < 8)] + [
    (0, 8, 1.0),
    (3, 12, 2.0),
    (5, 5, 1.0),
]
HELD_OUT = [(1, 2, 1.0), (4, 13, 1.0), (6, 6, 1.0)]
QUICK = dict(sweeps=2, burn_sweeps=5, samples_per_chain=3, seed=9)


def job_result(num_nodes=16, edges=PLANTED, **options):
    job = _velt.FitJob(num_nodes, edges, **{**QUICK, **options})
    job.start()
    return job.result()


RESULTS = {
    "stored": lambda: job_result(store_posterior_predictive_data=True, chains=[2, 0]),
    "bare": lambda: job_result(model="general_velt"),
    "empty-graph": lambda: job_result(num_nodes=0, edges=[], store_posterior_predictive_data=True),
    "edgeless": lambda: job_result(edges=[], store_posterior_predictive_data=True),
}


@pytest.mark.parametrize("name", ["stored", "bare", "empty-graph", "edgeless"])
def test_pickle_round_trip_preserves_every_query(name):
    result = RESULTS[name]()
    for protocol in (2, pickle.HIGHEST_PROTOCOL):
        assert_same_queries(pickle.loads(pickle.dumps(result, protocol)), result, HELD_OUT)
    assert_same_queries(copy.deepcopy(result), result, HELD_OUT)


@pytest.mark.parametrize("seeding", ["offset", "sequence"])
def test_single_chain_results_combined_in_order_equal_the_whole_job(seeding):
    options = dict(seeding=seeding, store_posterior_predictive_data=True)
    whole = job_result(chains=[0, 1, 2], **options)
    # As a distributed fit would: every chain alone, sent through a pickle.
    parts = [pickle.loads(pickle.dumps(job_result(chains=[j], **options))) for j in range(3)]
    assert_same_queries(_velt.combine_results(parts), whole, HELD_OUT)


def test_combine_refuses_results_of_other_graphs():
    a = job_result(chains=[0])
    with pytest.raises(ValueError, match="^combine_results needs at least one result$"):
        _velt.combine_results([])
    with pytest.raises(ValueError, match="^results must share num_nodes$"):
        _velt.combine_results([a, job_result(num_nodes=17, chains=[1])])
    with pytest.raises(ValueError, match="^results must share their training degrees$"):
        _velt.combine_results([a, job_result(edges=PLANTED[:-1], chains=[1])])
    with pytest.raises(TypeError):
        _velt.combine_results([a, None])


def damaged(change):
    state = job_result(store_posterior_predictive_data=True).__getstate__()
    change(state)
    return state


def set_label(state, value):
    state["partition"][1, 4] = value


@pytest.mark.parametrize(
    "change, message",
    [
        (lambda s: s.update(format=2), "unsupported FitResult state format"),
        (lambda s: s.update(num_nodes=-1), "num_nodes must be non-negative"),
        (lambda s: s.update(num_nodes=15), "training degrees must hold one value per node"),
        (lambda s: s.update(num_groups=s["num_groups"][:-1]), "every sample column must hold"),
        (lambda s: s.update(H_b=s["H_b"][:-1]), "every sample column must hold"),
        (lambda s: s.update(partition=s["partition"][:, :-1]), "every partition must hold"),
        (lambda s: set_label(s, -1), "partition label out of range"),
        (lambda s: set_label(s, s["num_groups"][1]), "partition label out of range"),
        (lambda s: s["num_groups"].__setitem__(0, 17), "num_groups must lie between 0 and"),
        (lambda s: s["block_counts"][0][0].append(1), "block counts must hold one group size"),
        (lambda s: s["block_counts"][0][1].append((0, 99, 1)), "block count refers to a group"),
        (lambda s: s["block_counts"][0][1].append((1, 0, 1)), "block count refers to a group"),
    ],
    ids=lambda case: case if isinstance(case, str) else "",
)
def test_damaged_state_is_refused(change, message):
    blank = _velt.FitResult.__new__(_velt.FitResult)
    with pytest.raises(ValueError, match="^" + message):
        blank.__setstate__(damaged(change))


# Fault: a FitResult from __new__ held no C++ value until a state was accepted, so a
# query on it (or on one whose state was refused) read unbuilt memory and could end
# the interpreter; and __setstate__ on a live result was ignored without a word.
def test_result_is_whole_before_after_a_refused_state_and_when_replaced():
    blank = _velt.FitResult.__new__(_velt.FitResult)
    assert (blank.num_nodes, blank.num_samples, blank.mdl_partition()) == (0, 0, [])
    with pytest.raises(KeyError):
        blank.__setstate__({"format": 1})
    assert blank.coincidence_matrix().shape == (0, 0)
    assert blank.log_posterior_predictive([]) == 0.0

    live = job_result(chains=[0])
    before = live.__getstate__()
    with pytest.raises(ValueError, match="^partition label out of range$"):
        live.__setstate__(damaged(lambda s: set_label(s, -1)))
    assert_same_queries(pickle.loads(pickle.dumps(live)), live, HELD_OUT)
    assert np.array_equal(live.__getstate__()["partition"], before["partition"])
    other = job_result(store_posterior_predictive_data=True, chains=[1, 2])
    live.__setstate__(other.__getstate__())
    assert_same_queries(live, other, HELD_OUT)


def test_state_is_plain_columns():
    result = job_result(store_posterior_predictive_data=True, chains=[1])
    state = result.__getstate__()
    assert state["num_nodes"] == 16
    assert state["partition"].shape == (3, 16)
    assert state["chain_id"].tolist() == [1, 1, 1]
    assert np.array_equal(state["partition"][0], result.samples_df().filter(like="node_").iloc[0])
    node_counts, edge_counts = state["block_counts"][0]
    assert sum(node_counts) == 16
    assert all(r <= s and count != 0 for r, s, count in edge_counts)
