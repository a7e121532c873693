"""A progress line for the work after sampling, shown only once it has taken a while.

Writing the results of a large fit (the consensus partition, the tables, the N × N
pictures) can take longer than the sampling; a silent terminal then looks hung.
Fast steps, the usual case, print nothing.
"""

from __future__ import annotations

import threading
import time
from types import TracebackType
from typing import Any, Self

#: Seconds after which the line appears.
DELAY_SECONDS = 1.0
# How often the line is redrawn while one step runs, so that it appears mid-step.
TICK_SECONDS = 0.25


class Steps:
    """Counts named steps on a tqdm line that appears after ``delay`` seconds.

    Use as a context manager; call ``start(name)`` as each step begins. Disabled,
    it prints nothing.
    """

    def __init__(
        self, total: int, *, enabled: bool, description: str, delay: float = DELAY_SECONDS
    ) -> None:
        self._bar: Any = None
        self._delay = delay
        self._began = time.monotonic()
        self._stop = threading.Event()
        self._ticker: threading.Thread | None = None
        self._steps = 0
        if enabled:
            from tqdm.auto import tqdm

            self._bar = tqdm(total=total, desc=description, unit="step", delay=delay)

    def __enter__(self) -> Self:
        if self._bar is not None:
            self._ticker = threading.Thread(target=self._tick, daemon=True)
            self._ticker.start()
        return self

    def __exit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        trace: TracebackType | None,
    ) -> None:
        self._stop.set()
        if self._ticker is not None:
            self._ticker.join()
        if self._bar is not None:
            if kind is None and self._steps:
                self._bar.set_postfix_str("done", refresh=False)
                self._bar.update(1)
            self._bar.close()

    def start(self, name: str) -> None:
        """Marks the previous step done and names the one that begins."""
        if self._bar is None:
            return
        self._bar.set_postfix_str(name, refresh=False)
        if self._steps:
            self._bar.update(1)
        self._steps += 1
        if time.monotonic() - self._began >= self._delay:
            self._bar.refresh()

    def _tick(self) -> None:
        while not self._stop.wait(TICK_SECONDS):
            if time.monotonic() - self._began >= self._delay:
                self._bar.refresh()
