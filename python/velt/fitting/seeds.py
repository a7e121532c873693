"""The user's seed and the native base seed of a fit."""

from __future__ import annotations

import numbers
import secrets

SEED_LIMIT = 2**64


def resolve_seed(seed: int | None) -> int:
    """Returns the fit's seed: ``seed`` itself, or a fresh one when it is None.

    The native chains are seeded from this value and the chain index together
    (the "sequence" seeding of ``_velt.FitJob``), so the native base seed equals
    the user's seed and two different seeds never share a chain.
    """
    if seed is None:
        # 63 bits keep a recorded seed within a signed 64-bit integer (JSON, pandas).
        return secrets.randbits(63)
    if isinstance(seed, bool) or not isinstance(seed, numbers.Integral):
        raise TypeError(f"seed must be an integer or None, not {type(seed).__name__}")
    value = int(seed)
    if not 0 <= value < SEED_LIMIT:
        raise ValueError(f"seed must lie in [0, 2**64), got {value}")
    return value
