"""velt.fit's merge-split method and velt.description_length over node labels."""

import pickle
from concurrent.futures import ThreadPoolExecutor

import pytest

import _velt
import velt
from two_cliques import CLIQUES, SIDES

QUICK = dict(model="simple_velt", chains=2, burn=20, samples=3, sweeps=3, seed=11,
             progress=False, method="merge-split")


def split_by_chain(fit_kwargs):
    local = velt.fit(CLIQUES, **fit_kwargs)
    with ThreadPoolExecutor(2) as pool:
        remote = velt.fit(CLIQUES, **fit_kwargs, executor=pool)
    return local, remote


def test_merge_split_fit_finds_the_cliques_by_name():
    result = velt.fit(CLIQUES, **QUICK)
    groups = {frozenset(c) for c in result.communities()}
    assert groups == {frozenset(v for v in CLIQUES if v[0] == s) for s in "ab"}
    assert result.description_length == pytest.approx(
        velt.description_length(CLIQUES, result.partition, model="simple_velt"), abs=1e-6)


def test_annealed_candidates_survive_pickling_and_chains_run_as_tasks():
    # The MDL answer of a merge-split fit may come from an annealed copy that is
    # not a sample; it must travel with the result and combine across tasks.
    local, remote = split_by_chain(QUICK)
    assert remote.samples.equals(local.samples)
    assert remote.partition == local.partition
    assert remote.description_length == local.description_length
    restored = pickle.loads(pickle.dumps(local.native))
    assert restored.mdl_value() == local.native.mdl_value()
    assert restored.mdl_partition() == local.native.mdl_partition()
    state = local.native.__getstate__()
    assert "mdl_candidates" in state


def test_description_length_takes_labels_and_matches_the_native_score():
    order = list(CLIQUES.nodes)
    by_label = velt.description_length(CLIQUES, SIDES, model="simple_velt")
    by_order = velt.description_length(CLIQUES, [SIDES[v] for v in order], model="simple_velt")
    assert by_label == by_order
    lumped = velt.description_length(CLIQUES, {v: 0 for v in CLIQUES}, model="simple_velt")
    assert by_label < lumped


@pytest.mark.parametrize(
    "partition, error, message",
    [
        ({"a0": 0}, ValueError, "no group for node"),
        ([0] * 5, ValueError, "5 groups for 12 nodes"),
        (7, TypeError, "mapping node -> group"),
    ],
    ids=["missing-node", "short-sequence", "not-a-partition"],
)
def test_description_length_refuses_a_bad_partition(partition, error, message):
    with pytest.raises(error, match=message):
        velt.description_length(CLIQUES, partition)


def test_unknown_method_is_refused_before_any_chain_runs():
    with pytest.raises(ValueError, match="unknown method 'gibbs'"):
        velt.fit(CLIQUES, method="gibbs", progress=False)
    with pytest.raises(ValueError, match="unknown method"):
        _velt.FitJob(2, [(0, 1, 1.0)], method="gibbs")
