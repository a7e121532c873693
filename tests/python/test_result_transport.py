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


def wide_label(state, offset):
    labels = state["partition"].astype(np.int64)
    labels[1, 4] += offset
    return labels


def no_samples(state):
    columns = {name: value[:0] for name, value in state.items()
               if isinstance(value, np.ndarray) and name != "training_degrees"}
    return {**columns, "block_counts": []}


def set_first_block_count(state, count):
    sizes, pairs = state["block_counts"][0]
    r, s, _ = pairs[0]
    pairs[0] = (r, s, count)


def forged_candidate(state):
    # A candidate whose every term, and so its description length, is -1e308.
    columns = {name: np.array(value[:1], copy=True) for name, value in state.items()
               if isinstance(value, np.ndarray) and name != "training_degrees"}
    for name in ("H_b", "H_M", "H_k", "H_A_G_k_M_b", "H_A_G_b", "description_length"):
        columns[name][:] = -1e308
    return {**columns, "block_counts": [None]}


@pytest.mark.parametrize(
    "change, message",
    [
        (lambda s: s.update(format=3), "unsupported FitResult state format"),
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
        # Values out of range were accepted, cut to 32 bits, or turned the
        # queries into NaN, -inf or a forged minimum.
        (lambda s: s.update(partition=wide_label(s, 2**32)), "FitResult state holds an integer"),
        (lambda s: s.update(chain_id=s["chain_id"] - 5), "chain_id must be non-negative"),
        (lambda s: s.update(partition=s["partition"] * 1.0), "FitResult state holds a column "
         "that is not an array of integers"),
        (lambda s: s.update(H_b=s["H_b"] * 1j), "FitResult state holds a column that is not an "
         "array of real numbers"),
        (lambda s: s["training_degrees"].__setitem__(3, np.nan), "training degrees must be"),
        (lambda s: s["training_degrees"].__setitem__(3, -1.0), "training degrees must be"),
        (lambda s: s.update(num_nodes=3_000_000, **no_samples(s)),
         "training degrees must hold one value per node"),
        (lambda s: s["num_groups"].__setitem__(0, s["num_groups"][0] + 1),
         "every group must hold a node"),
        (lambda s: s["block_counts"][0][0].__setitem__(0, -s["block_counts"][0][0][0]),
         "block counts' group sizes must match the partition"),
        (lambda s: set_first_block_count(s, -4), "block counts must be positive"),
        (lambda s: s["concentration_in"].__setitem__(0, np.nan),
         "concentrations must be non-negative"),
        (lambda s: s["variation_in"].__setitem__(0, 1.5), "variations and degree correction"),
        (lambda s: s["density_out"].__setitem__(0, np.inf), "densities must be finite"),
        (lambda s: s["H_b"].__setitem__(0, s["H_b"][0] + 1.0), "description_length must equal"),
        (lambda s: s.update(mdl_candidates=forged_candidate(s)),
         "description length terms must be finite and non-negative"),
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


def relabelled(result):
    """The same result as a state of the earlier format, which records no origin."""
    state = result.__getstate__()
    del state["origin"]
    state["format"] = 1
    blank = _velt.FitResult.__new__(_velt.FitResult)
    blank.__setstate__(state)
    return blank


RING = [(j, (j + 1) % 6, 1.0) for j in range(6)]
TRIANGLES = [(0, 1, 1.0), (1, 2, 1.0), (2, 0, 1.0), (3, 4, 1.0), (4, 5, 1.0), (5, 3, 1.0)]
APART = {
    # Every node has degree 2 in both graphs, so the degrees alone agree.
    "graphs with one degree sequence": (
        lambda: [job_result(6, RING, chains=[0]), job_result(6, TRIANGLES, chains=[1])],
        "their graph differs"),
    "methods": (
        lambda: [job_result(chains=[0]), job_result(chains=[1], method="merge-split")],
        "their method differs \\('single-node' and 'merge-split'\\)"),
    "schedules": (
        lambda: [job_result(chains=[0]), job_result(chains=[1], samples_per_chain=4)],
        "their schedule differs"),
    "predictive with not": (
        lambda: [job_result(chains=[0]), job_result(chains=[1], store_posterior_predictive_data=True)],
        "their predictive differs"),
    "predictive with not, origins unknown": (
        lambda: [relabelled(job_result(chains=[0])),
                 relabelled(job_result(chains=[1], store_posterior_predictive_data=True))],
        "some carry predictive data and some do not"),
    "known with unknown origin": (
        lambda: [job_result(chains=[0]), relabelled(job_result(chains=[1]))],
        "one records the fit that made it and another does not"),
    "the same result twice": (lambda: [job_result(chains=[0, 1])] * 2,
                              "chain 0 is in two of them"),
    "one chain in two results": (lambda: [job_result(chains=[0, 1]), job_result(chains=[2, 1])],
                                 "chain 1 is in two of them"),
}


# combine_results joined results of other graphs with one degree sequence, of
# other methods, predictive with non-predictive results, and a result with itself.
@pytest.mark.parametrize("case", APART.values(), ids=APART.keys())
def test_combine_refuses_results_that_do_not_belong_together(case):
    make, difference = case
    with pytest.raises(ValueError, match="^results do not belong together: " + difference):
        _velt.combine_results(make())


def test_a_result_names_the_fit_that_made_it():
    origin = job_result(chains=[0]).origin
    assert list(origin) == ["graph", "model", "method", "schedule", "start", "predictive"]
    assert origin["graph"].startswith("16 nodes, degree sum 120, hash ")
    assert origin["schedule"] == "burn 5, 3 samples 2 sweeps apart, thinning 1"
    # The order of the edges is no part of the graph.
    assert job_result(edges=PLANTED[::-1], chains=[0]).origin == origin
    assert pickle.loads(pickle.dumps(job_result(chains=[0]))).origin == origin
