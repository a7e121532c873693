"""Results as the convergence check reads them, with chains drawn to show each case."""

import types

import numpy as np


class Judged:
    """What the convergence check reads of a result, with chains drawn at will."""

    def __init__(self, lengths, groups=None, nodes=10, edges=5, method="merge-split",
                 cut=False, burn=500):
        self.nodes = list(range(nodes))
        self.graph = types.SimpleNamespace(num_edges=edges)
        self.samples_per_chain_stored = [lengths.shape[1]] * lengths.shape[0]
        self.samples_per_chain = lengths.shape[1]
        self.method = method
        self.cut = cut
        self.burn = burn
        self.sweeps = 26
        self._draws = {"description_length": lengths,
                       "num_groups": lengths if groups is None else groups}

    def draws(self, name):
        return self._draws[name]


def noise(chains=4, samples=50, apart=1.0):
    # Chains that move about one range, set apart by `apart` standard deviations.
    rng = np.random.default_rng(1)
    return rng.normal(size=(chains, samples)) + apart * np.arange(chains)[:, None]


def trend(chains=4, samples=50, slope=0.2):
    # Chains still going down from where they started, each at its own pace.
    steps = np.arange(samples)[None, :] * slope * (1 + np.arange(chains))[:, None]
    return noise(chains, samples, apart=0.0) - steps


SETTLED = np.repeat([[12.0], [12.0], [17.0], [17.0]], 50, axis=1)
