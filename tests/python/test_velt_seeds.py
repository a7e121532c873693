"""Seeds of velt.fit: the same seed repeats a fit, different seeds share no chain."""

import numpy as np
import pandas as pd
import pytest
import velt

pytestmark = pytest.mark.filterwarnings("ignore:the chains disagree")
GRAPH = [(i, (i + 1) % 12, 1 + i % 3) for i in range(12)] + [(0, 6, 2), (3, 9, 1)]
SCHEDULE = {"chains": 3, "burn": 3, "samples": 6, "sweeps": 2, "progress": False}


def chain_traces(result):
    return [tuple(row) for row in result.draws("description_length")]


def test_same_seed_repeats_the_fit_exactly():
    first = velt.fit(GRAPH, seed=2**64 - 1, **SCHEDULE)
    second = velt.fit(GRAPH, seed=2**64 - 1, **SCHEDULE)
    pd.testing.assert_frame_equal(first.samples, second.samples)
    assert (first.seed, first.native_seed) == (2**64 - 1, 2**64 - 1)


def test_consecutive_seeds_share_no_chain():
    # Regression: chain j ran with seed + j, so seed 2's chains 0-1 were seed 1's chains 1-2.
    traces = [chain_traces(velt.fit(GRAPH, seed=seed, **SCHEDULE)) for seed in (1, 2, 3)]
    every_chain = [chain for fit in traces for chain in fit]
    assert len(set(every_chain)) == len(every_chain)


def test_drawn_seed_is_recorded_and_reproduces_the_fit():
    drawn = velt.fit(GRAPH, seed=None, **SCHEDULE)
    assert isinstance(drawn.seed, int) and 0 <= drawn.seed < 2**63
    again = velt.fit(GRAPH, seed=drawn.seed, **SCHEDULE)
    pd.testing.assert_frame_equal(drawn.samples, again.samples)
    assert drawn.summary()["seed"] == drawn.seed
    assert velt.fit(GRAPH, seed=None, **SCHEDULE).seed != drawn.seed


def test_numpy_integer_seed_is_accepted():
    result = velt.fit(GRAPH, seed=np.uint64(7), **SCHEDULE)
    assert result.seed == 7 and type(result.seed) is int
