"""The options of ``velt.fit``, checked from one table before any graph is read.

Each entry names an option and the rule its value must follow; ``check_options``
applies them in table order, so that a misspelt model name or a bad count fails
at once, before a large graph is converted. The rules return the value in the
form the rest of the package uses (an int, the canonical method name, seconds).
"""

from __future__ import annotations

import math
import numbers
from collections.abc import Mapping
from dataclasses import dataclass
from typing import Any, Protocol

import _velt

from velt.fitting.names import METHOD_NAMES
from velt.fitting.seeds import resolve_seed

#: The native sampler counts sweeps and samples, also summed over the chains, in
#: 32-bit integers.
COUNT_LIMIT = 2**31 - 1
#: Warm-up sweeps of the single-node method when ``burn`` is None.
SINGLE_NODE_BURN = 300


class Rule(Protocol):
    def check(self, name: str, value: Any) -> Any: ...


@dataclass(frozen=True)
class Count:
    """An integer from ``least`` to COUNT_LIMIT; None too when ``optional``."""

    least: int
    optional: bool = False

    def check(self, name: str, value: Any) -> int | None:
        if value is None and self.optional:
            return None
        if isinstance(value, bool) or not isinstance(value, numbers.Integral):
            raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
        number = int(value)
        if number < self.least:
            raise ValueError(f"{name} must be at least {self.least}, got {value}")
        if number > COUNT_LIMIT:
            raise ValueError(f"{name} must be at most {COUNT_LIMIT}, got {value}")
        return number


class Method:
    """A method name, in any case, '_' read as '-'; returns the canonical name."""

    def check(self, name: str, value: Any) -> str:
        return method_name(value)


class Model:
    """A model name of the native catalogue, in any case (the native module decides)."""

    def check(self, name: str, value: Any) -> str:
        if not isinstance(value, str):
            raise TypeError(f"model must be a string, not {type(value).__name__}")
        _velt.check_model(value)
        return value


class Seconds:
    """A positive, finite number of seconds, or None for no limit (returned as 0.0)."""

    def check(self, name: str, value: Any) -> float:
        if value is None:
            return 0.0
        if isinstance(value, bool) or not isinstance(value, numbers.Real):
            raise TypeError(f"{name} must be a number of seconds or None, not "
                            f"{type(value).__name__}")
        seconds = float(value)
        if not (seconds > 0.0 and math.isfinite(seconds)):
            raise ValueError(f"{name} must be a positive, finite number of seconds, got {value}")
        return seconds


class WeightModel:
    """A ``weight_model`` name, in any case; returns the canonical name."""

    def check(self, name: str, value: Any) -> str:
        from velt.fitting.weights import weight_model_name

        return weight_model_name(value)


class Seed:
    """A seed in [0, 2**64), or None for a fresh one (see ``resolve_seed``)."""

    def check(self, name: str, value: Any) -> int:
        return resolve_seed(value)


#: The options of ``velt.fit`` and their rules, in the order they are checked.
FIT_OPTIONS: dict[str, Rule] = {
    "method": Method(),
    "chains": Count(1),
    "burn": Count(0, optional=True),
    "samples": Count(1),
    "thinning": Count(1),
    "sweeps": Count(1, optional=True),
    "model": Model(),
    "weight_model": WeightModel(),
    "max_time": Seconds(),
    "seed": Seed(),
}


def check_options(values: Mapping[str, Any], rules: Mapping[str, Rule]) -> dict[str, Any]:
    """The checked form of every option of ``rules``, taken from ``values``."""
    return {name: rule.check(name, values[name]) for name, rule in rules.items()}


def check_fit_options(values: Mapping[str, Any]) -> dict[str, Any]:
    """``FIT_OPTIONS`` applied to ``values``, then the totals over all chains."""
    checked = check_options(values, FIT_OPTIONS)
    burn = checked["burn"] if checked["burn"] is not None else SINGLE_NODE_BURN
    for name, per_chain in (("burn", burn), ("samples", checked["samples"])):
        if checked["chains"] * per_chain > COUNT_LIMIT:
            raise ValueError(
                f"chains x {name} must be at most {COUNT_LIMIT}, got {checked['chains']} x "
                f"{per_chain}"
            )
    return checked


def method_name(method: object) -> str:
    """The method's canonical name ("merge-split" or "single-node"); ValueError or
    TypeError for anything else. Case is ignored and '_' reads as '-'."""
    if not isinstance(method, str):
        raise TypeError(f"method must be a string, not {type(method).__name__}")
    name = method.lower().replace("_", "-")
    if name not in METHOD_NAMES:
        raise ValueError(f"unknown method {method!r}; one of {', '.join(METHOD_NAMES)}")
    return name
