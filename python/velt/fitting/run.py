"""Runs the native chains of a fit: progress display, interruption and seeding.

Everything that starts native sampling goes through ``run_chains``, which runs a
given list of chain indices, so that a fit can be split into tasks that each run
some chains and be combined afterwards.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any, cast

import _velt

from velt.fitting.progress import progress_bar
from velt.io.graph_data import GraphData

# How often the caller wakes to refresh the progress display and to notice Ctrl-C.
POLL_SECONDS = 0.1


@dataclass(frozen=True)
class RunOptions:
    """The native settings shared by every chain of a fit."""

    model: str = "velt"
    degree_correction: bool = True
    sweeps: int = 2
    burn: int = 300
    samples: int = 100
    thinning: int = 1
    seed: int = 0
    initial_partition: list[int] = field(default_factory=list)
    num_groups_fixed: bool = False
    store_predictive: bool = False
    method: str = "merge-split"
    # Seconds after which every chain stops with the samples it has; 0: no limit.
    max_time: float = 0.0
    # burn is the longest warm-up, ended when the description length stops falling.
    adaptive_burn: bool = False
    # "counts", or the kernel whose covariate term the chains add (merge-split only).
    weight_model: str = "counts"


def make_job(graph: GraphData, chain_ids: list[int], options: RunOptions) -> Any:
    """Builds (without starting) the native job for the given chains; validates."""
    return _velt.FitJob(
        graph.num_nodes,
        graph.native_arrays(),
        model=options.model,
        degree_correction=options.degree_correction,
        sweeps=options.sweeps,
        burn_sweeps=options.burn,
        samples_per_chain=options.samples,
        thinning=options.thinning,
        chains=list(chain_ids),
        seed=options.seed,
        seeding="sequence",
        initial_partition=list(options.initial_partition),
        num_groups_fixed=options.num_groups_fixed,
        store_posterior_predictive_data=options.store_predictive,
        # The package validates nothing here: the native job knows its methods.
        method=cast(Any, options.method),
        max_time=options.max_time,
        adaptive_burn=options.adaptive_burn,
        weight_model=options.weight_model,
    )


def run_chains(
    graph: GraphData, chain_ids: list[int], options: RunOptions, progress: bool = True
) -> Any:
    """Runs the chains ``chain_ids`` of a fit and returns their ``_velt.FitResult``.

    Chain ``j`` draws from the fit's seed and ``j`` alone, so running chains in
    separate calls and combining the results with ``_velt.combine_results`` gives
    the same samples as one call. Ctrl-C cancels every chain at the end of its
    current sweep, waits for all of them and raises ``KeyboardInterrupt``.
    """
    job = make_job(graph, chain_ids, options)
    bar = None
    try:
        # Inside the try: an interrupt that comes before the chains start still
        # closes the display.
        if progress:
            total = len(chain_ids) * job.progress()["sweeps_total"]
            bar = progress_bar("velt warm-up", "sweep", total)
        job.start()
        while not job.wait(POLL_SECONDS):
            if bar is not None:
                _update(bar, job.progress())
        if bar is not None:
            _update(bar, job.progress())
        return job.result()
    except BaseException:
        job.cancel()
        _wait_through_interrupts(job)
        raise
    finally:
        if bar is not None:
            bar.close()
        # The job's threads are joined when it is destroyed: drop the only reference
        # so that no chain thread outlives this call, even on the way out of Ctrl-C.
        del job


def _wait_through_interrupts(job: Any) -> None:
    # A second Ctrl-C must not leave chain threads running behind the caller.
    while True:
        try:
            if job.wait(POLL_SECONDS):
                return
        except KeyboardInterrupt:
            continue
        except RuntimeError:
            return  # interrupted before the chains started: nothing runs


def _update(bar: Any, state: dict[str, Any]) -> None:
    done = sum(state["sweeps_done"])
    if state["warmup_done"] >= state["warmup_total"]:
        bar.set_description("velt sampling", refresh=False)
    elif done == 0:
        # Merge-split chains first run the minimiser, which makes no sweeps.
        bar.set_description("velt starting", refresh=False)
    else:
        bar.set_description("velt warm-up", refresh=False)
    bar.set_postfix_str(f"samples {state['samples_done']}/{state['samples_total']}", refresh=False)
    bar.update(done - bar.n)
