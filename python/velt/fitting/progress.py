"""The package's progress bars: tqdm, in a terminal or a notebook."""

from __future__ import annotations

from typing import Any


def progress_bar(description: str, unit: str, total: int | None = None) -> Any:
    """A tqdm bar that stays on screen when closed; ``total`` None counts without one."""
    from tqdm.auto import tqdm

    return tqdm(total=total, desc=description, unit=unit, leave=True)
