"""The model and method names, as types that type checkers and editors can offer.

The native module decides what a name means and refuses unknown ones; these
types only let a checker catch a misspelt name before a fit runs. Model names
are matched in any case at run time; the types list them as the model table
writes them.
"""

from __future__ import annotations

from typing import Literal, get_args

type ModelName = Literal[
    "velt",
    "general_velt",
    "general_canonical",
    "general_unified",
    "simple_velt",
    "hybrid_velt",
    "planted_partition",
    "traditional_SBM",
    "traditional_DCSBM",
    "microcanonical_SBM",
    "microcanonical_DCSBM",
    "traditional_GDCSBM",
]

type MethodName = Literal["single-node", "merge-split"]

MODEL_NAMES: tuple[str, ...] = get_args(ModelName.__value__)
METHOD_NAMES: tuple[str, ...] = get_args(MethodName.__value__)
