"""Fuzz entries of the native job interface: FitJob driven in random orders,
combine_results, description_length and merge-split fits."""

import copy
import math
import pickle

import _velt
import fuzz_entries
import fuzz_inputs as draw

TIMEOUTS = [0.0, -1.0, 0.001, 0.01, math.nan, -math.inf, 1e-300, 0.05]
JOB_STEPS = ["start", "start", "progress", "wait", "wait", "cancel", "result", "result"]


def job_arguments(rng, plausible):
    arguments = fuzz_entries.fit_arguments(rng, plausible)
    chains = arguments.pop("num_chains")
    arguments.pop("show_progress")
    if plausible:
        arguments["chains"] = rng.sample(range(6), max(1, chains))
    else:
        arguments["chains"] = rng.choice([
            [], [0, 0], [1, 1, 2], [-1], [-(2**31)], [2**31 - 1, 0], [0, 1, 2], [5],
            [rng.randint(-3, 10) for _ in range(rng.randint(0, 4))]])
    if arguments["samples_per_chain"] > 100 or arguments["burn_sweeps"] > 100:
        # A job that long is the caller's request, and result() would wait for it.
        arguments["samples_per_chain"], arguments["burn_sweeps"] = 2, 1
    arguments["seeding"] = rng.choice(["offset", "sequence"] if plausible
                                      else ["offset", "sequence", "", "other", None])
    arguments["method"] = rng.choice(["single-node", "merge-split"] if plausible
                                     else ["single-node", "merge-split", "merge_split", "", None])
    return arguments


def fit_job(session):
    rng = session.rng
    job = session.call("FitJob", _velt.FitJob, **job_arguments(rng, rng.random() < 0.6))
    if job is None:
        return
    results = []
    for _ in range(rng.randint(1, 8)):
        step = rng.choice(JOB_STEPS)
        if step == "wait":
            session.call("FitJob.wait", job.wait, rng.choice(TIMEOUTS))
        elif step == "result":
            session.call("FitJob.wait", job.wait, math.inf)
            results.append(session.call("FitJob.result", job.result))
        else:
            session.call(f"FitJob.{step}", getattr(job, step))
    if rng.random() < 0.3:
        del job  # dropped while its chains may run: the destructor joins them
    for result in results:
        if result is not None:
            session.call("FitResult.mdl_partition", result.mdl_partition)
            session.call("pickle", pickle.loads, pickle.dumps(result))


def small_result(session, rng, num_nodes=None):
    n = draw.num_nodes(rng) if num_nodes is None else num_nodes
    arguments = dict(num_nodes=n, edges=draw.edges(rng, n, max_edges=30),
                     model=rng.choice(draw.MODELS), sweeps=1, burn_sweeps=rng.randint(0, 2),
                     num_chains=rng.randint(1, 2), samples_per_chain=rng.randint(1, 3),
                     seed=draw.seed(rng), store_posterior_predictive_data=rng.random() < 0.7,
                     method=rng.choice(["single-node", "merge-split"]))
    return session.call("fit_backend", _velt.fit_backend, **arguments)


def combine_results(session):
    rng = session.rng
    shared = draw.num_nodes(rng) if rng.random() < 0.6 else None
    parts = [small_result(session, rng, shared) for _ in range(rng.randint(0, 3))]
    if rng.random() < 0.3:
        parts.insert(rng.randint(0, len(parts)), rng.choice([None, 1, "x", []]))
    if rng.random() < 0.2 and parts:
        parts.append(parts[0])  # the same result twice
    combined = session.call("combine_results", _velt.combine_results, parts)
    if rng.random() < 0.1:
        session.call("combine_results", _velt.combine_results, rng.choice([None, (), "ab"]))
    if combined is not None:
        for name in ["mdl_value", "mdl_partition", "summary", "consensus_partition",
                     "coincidence_matrix", "chain_ids"]:
            session.call(f"FitResult.{name}", getattr(combined, name))
        n = combined.num_nodes
        session.call("FitResult.log_posterior_predictive", combined.log_posterior_predictive,
                     draw.edges(rng, n, max_edges=10), rng.choice([None, 1.0]))


def description_length(session):
    rng = session.rng
    n = draw.num_nodes(rng)
    model = rng.choice(draw.MODELS + ["", "unknown"])
    partition = draw.partition(rng, n)
    if rng.random() < 0.1:
        partition = [rng.choice([-1, 2**31 - 1, n, 0]) for _ in range(n)]
    session.call("description_length", _velt.description_length,
                 n if rng.random() < 0.95 else rng.choice([-1, n + 2, 0]),
                 draw.edges(rng, n), partition, model=model,
                 degree_correction=rng.random() < 0.6)


def fit_backend_merge_split(session):
    rng = session.rng
    arguments = fuzz_entries.fit_arguments(rng, rng.random() < 0.6)
    arguments["method"] = "merge-split" if rng.random() < 0.9 else rng.choice(["", "MERGE-SPLIT"])
    arguments["show_progress"] = False
    result = session.call("fit_backend", _velt.fit_backend, **arguments)
    if result is not None:
        for name in ["mdl_value", "mdl_partition", "consensus_partition", "samples_df"]:
            session.call(f"FitResult.{name}", getattr(result, name))
        session.call("pickle", pickle.loads, pickle.dumps(result))


def new_without_init(session):
    """Objects made by cls.__new__, as pickle and copy make them, then used."""
    rng = session.rng
    cls = rng.choice([_velt.MCMC, _velt.FitJob, _velt.FitResult])
    if cls is _velt.FitJob and rng.random() < 0.5:
        arguments = job_arguments(rng, plausible=True)
    elif cls is _velt.MCMC and rng.random() < 0.5:
        arguments = fuzz_entries.mcmc_arguments(rng, plausible=True)
    else:
        arguments = {}
    made = session.call(f"{cls.__name__}.__new__", cls.__new__, cls, **arguments)
    if made is None:
        return
    methods = {
        _velt.MCMC: ["MCMC_sweep", "check_state_bookkeeping", "partition", "num_groups"],
        _velt.FitJob: ["progress", "start", "cancel", "result"],
        _velt.FitResult: ["mdl_value", "consensus_partition", "summary", "__getstate__"],
    }[cls]
    for name in rng.sample(methods, len(methods)):
        attribute = session.call(f"{cls.__name__}.{name}", getattr, made, name)
        if callable(attribute):
            if name == "result":
                session.call("FitJob.wait", made.wait, math.inf)
            session.call(f"{cls.__name__}.{name}()", attribute)
    session.call("copy.copy", copy.copy, made)


ENTRIES = {
    "new_without_init": new_without_init,
    "FitJob": fit_job,
    "combine_results": combine_results,
    "description_length": description_length,
    "fit_backend_merge_split": fit_backend_merge_split,
}
