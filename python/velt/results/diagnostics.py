"""Convergence diagnostics of the per-sample scalars: rank-normalised split R-hat and
bulk effective sample size (Vehtari, Gelman, Simpson, Carpenter and Bürkner, 2021).

Kept in the package, without ArviZ, because every fit checks its chains; the
figures agree with ArviZ's where both are defined, and chains whose values do
not vary get defined figures instead of NaN or a division by zero.
"""

from __future__ import annotations

from statistics import NormalDist

import numpy as np
import pandas as pd

# R-hat needs two halves of at least two draws per chain.
MIN_DRAWS = 4


def average_ranks(flat: np.ndarray) -> np.ndarray:
    """The ranks (1 … n) of a 1-D array's values; ties share the average of their ranks."""
    order = np.argsort(flat, kind="stable")
    ranks = np.empty(flat.size)
    sorted_values = flat[order]
    starts = np.r_[True, sorted_values[1:] != sorted_values[:-1]]
    group = np.cumsum(starts) - 1
    first = np.flatnonzero(starts)
    counts = np.diff(np.r_[first, flat.size])
    average = first + (counts + 1) / 2.0
    ranks[order] = average[group]
    return ranks


def rank_normal_scores(values: np.ndarray) -> np.ndarray:
    """Normal scores of the average ranks of all values (Blom's offset 3/8)."""
    flat = values.ravel()
    ranks = average_ranks(flat)
    quantiles = (ranks - 0.375) / (flat.size + 0.25)
    inverse = NormalDist().inv_cdf
    return np.array([inverse(q) for q in quantiles]).reshape(values.shape)


def split_chains(values: np.ndarray) -> np.ndarray:
    half = values.shape[1] // 2
    return np.vstack((values[:, :half], values[:, -half:]))


def _basic_rhat(values: np.ndarray) -> float:
    n = values.shape[1]
    within = float(np.mean(np.var(values, axis=1, ddof=1)))
    between = n * float(np.var(np.mean(values, axis=1), ddof=1))
    if within == 0.0:
        # Constant chains: equal ones agree exactly, different ones never mix.
        return 1.0 if between == 0.0 else float("inf")
    return float(np.sqrt((between / within + n - 1) / n))


def rhat(values: np.ndarray) -> float:
    """Rank-normalised split R-hat of a (chains, draws) array; NaN below four draws.

    A value above about 1.01 to 1.05 says that the chains have not mixed.
    """
    values = np.asarray(values, dtype=np.float64)
    if values.shape[1] < MIN_DRAWS or not np.isfinite(values).all():
        return float("nan")
    halves = split_chains(values)
    bulk = _basic_rhat(rank_normal_scores(halves))
    folded = np.abs(halves - np.median(halves))
    tail = _basic_rhat(rank_normal_scores(folded))
    return max(bulk, tail)


def _autocovariance(values: np.ndarray) -> np.ndarray:
    n = values.shape[1]
    centred = values - values.mean(axis=1, keepdims=True)
    size = 1 << (2 * n - 1).bit_length()
    spectrum = np.fft.rfft(centred, n=size, axis=1)
    covariance: np.ndarray = np.fft.irfft(spectrum * np.conjugate(spectrum), n=size, axis=1)
    scaled: np.ndarray = covariance[:, :n] / n
    return scaled


def _ess(values: np.ndarray) -> float:
    chains, n = values.shape
    if np.ptp(values) < np.finfo(np.float64).resolution:
        return float(values.size)
    acov = _autocovariance(values)
    mean_var = float(np.mean(acov[:, 0])) * n / (n - 1.0)
    var_plus = mean_var * (n - 1.0) / n
    if chains > 1:
        var_plus += float(np.var(values.mean(axis=1), ddof=1))
    rho = np.zeros(n)
    rho_even = 1.0
    rho[0] = rho_even
    rho_odd = 1.0 - (mean_var - float(np.mean(acov[:, 1]))) / var_plus
    rho[1] = rho_odd
    # Geyer's initial positive sequence, then its monotone version.
    t = 1
    while t < n - 3 and rho_even + rho_odd > 0.0:
        rho_even = 1.0 - (mean_var - float(np.mean(acov[:, t + 1]))) / var_plus
        rho_odd = 1.0 - (mean_var - float(np.mean(acov[:, t + 2]))) / var_plus
        if rho_even + rho_odd >= 0.0:
            rho[t + 1] = rho_even
            rho[t + 2] = rho_odd
        t += 2
    max_t = t - 2
    if rho_even > 0.0:
        rho[max_t + 1] = rho_even
    t = 1
    while t <= max_t - 2:
        if rho[t + 1] + rho[t + 2] > rho[t - 1] + rho[t]:
            rho[t + 1] = (rho[t - 1] + rho[t]) / 2.0
            rho[t + 2] = rho[t + 1]
        t += 2
    total = chains * n
    tau = -1.0 + 2.0 * float(np.sum(rho[: max_t + 1])) + float(np.sum(rho[max_t + 1 : max_t + 2]))
    tau = max(tau, 1.0 / np.log10(total))
    return float(total / tau)


def ess(values: np.ndarray) -> float:
    """Bulk effective sample size of a (chains, draws) array; NaN below four draws.

    Values that never vary count every draw as effective.
    """
    values = np.asarray(values, dtype=np.float64)
    if values.shape[1] < MIN_DRAWS or not np.isfinite(values).all():
        return float("nan")
    return _ess(rank_normal_scores(split_chains(values)))


def diagnostics_table(draws: dict[str, np.ndarray]) -> pd.DataFrame:
    """One row per scalar: mean, standard deviation, R-hat and bulk ESS."""
    rows = {
        name: {
            "mean": float(np.mean(values)),
            "sd": float(np.std(values, ddof=1)) if values.size > 1 else float("nan"),
            "rhat": rhat(values),
            "ess": ess(values),
        }
        for name, values in draws.items()
    }
    return pd.DataFrame.from_dict(rows, orient="index")
