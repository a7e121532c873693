"""The fuzzed entries: one small function per entry point, listed in ENTRIES.

An entry draws its arguments from `session.rng` and makes every call through
`session.call`, which records the call before it runs (so the call that ends the
interpreter is the last one printed) and absorbs the exception a call may raise:
an exception is a correct answer to bad input, an exit is not. The native job
interface, the pickled state and the velt package have tables of their own
(fuzz_jobs, fuzz_state, fuzz_package), merged into ENTRIES here.
"""

import _velt
import fuzz_inputs as draw

MCMC_PROPERTIES = [
    "num_groups", "density_in", "density_out", "variation_in", "variation_out",
    "degree_correction", "H_A_b", "H_b", "H_M", "H_k", "H_A_G_k_M_b", "H_A_G_b", "partition",
    "time_H_k", "time_H_M", "time_H_A_G_k_M_b", "time_single_site_proposals",
    "time_merge_proposals", "time_split_proposals", "time_parameter_proposals",
]


def mcmc_arguments(rng, plausible):
    """Constructor arguments; plausible ones pass validation more often than not."""
    n = draw.num_nodes(rng)
    if plausible:
        labels = [rng.randrange(max(1, n // 3)) for _ in range(n)]
        seen = {}
        partition = [seen.setdefault(label, len(seen)) for label in labels]
        unit, density = (lambda: rng.random()), (lambda: rng.choice([-1.0, rng.uniform(0.01, 2)]))
    else:
        partition = draw.partition(rng, n)
        unit, density = (lambda: draw.unit(rng)), (lambda: draw.positive(rng))
    return dict(
        neighbors=draw.neighbors(rng, n), partition=partition,
        num_groups=rng.choice([len(set(partition)), 0, 10, -1]),
        num_groups_fixed=rng.random() < 0.2, assortative=rng.random() < 0.7,
        variation_in=unit(), variation_in_fixed=rng.random() < 0.3,
        variation_out=unit(), variation_out_fixed=rng.random() < 0.3,
        degree_correction=unit(), degree_correction_fixed=rng.random() < 0.3,
        seed=draw.seed(rng), density_in=density(), density_out=density(),
    )


def fit_arguments(rng, plausible):
    n = draw.num_nodes(rng)
    model = rng.choice(draw.MODELS)
    if not plausible and rng.random() < 0.2:
        model = rng.choice(["", "VELT", "unknown", "planted partition", "\x00"])
    initial = []
    if rng.random() < 0.3:
        # Any ints are relabelled by first appearance; hostile ones may also be short.
        initial = [rng.randint(-3, 9) for _ in range(n)] if plausible else draw.partition(rng, n)
    low = 1 if plausible else 0
    arguments = dict(
        num_nodes=n if plausible or rng.random() < 0.9 else rng.choice([-1, -(2**31)]),
        edges=draw.edges(rng, n), model=model, degree_correction=rng.random() < 0.7,
        sweeps=draw.count(rng, low, 3) if not plausible else rng.randint(1, 3),
        burn_sweeps=rng.randint(0, 4) if plausible else draw.count(rng, 0, 4),
        num_chains=rng.randint(1, 3) if plausible else rng.choice([1, 2, 3, 0, -1, -(2**31)]),
        samples_per_chain=rng.randint(1, 3) if plausible else draw.count(rng, low, 3),
        thinning=rng.randint(1, 2) if plausible else draw.count(rng, low, 2),
        seed=draw.seed(rng), show_progress=rng.random() < 0.05, initial_partition=initial,
        num_groups_fixed=rng.random() < 0.2,
        store_posterior_predictive_data=plausible or rng.random() < 0.5,
    )
    if not plausible and rng.random() < 0.05:
        # Totals over all chains that do not fit an int.
        big, small = 2**30, rng.randint(2, 4)
        arguments["num_chains"], arguments["samples_per_chain"] = rng.choice(
            [(big, small), (small, big), (2**31 - 1, 2)])
        if rng.random() < 0.5:
            arguments["burn_sweeps"] = big
    return arguments


def read_properties(session, sampler):
    for name in MCMC_PROPERTIES:
        session.call(f"MCMC.{name}", getattr, sampler, name)


def mcmc(session):
    rng = session.rng
    session.call("MCMC", _velt.MCMC, **mcmc_arguments(rng, plausible=rng.random() < 0.3))


def mcmc_sweep(session):
    rng = session.rng
    sampler = session.call("MCMC", _velt.MCMC, **mcmc_arguments(rng, plausible=True))
    if sampler is None:
        return
    for _ in range(rng.randint(1, 4)):
        session.call("MCMC.MCMC_sweep", sampler.MCMC_sweep, beta=draw.beta(rng))
    read_properties(session, sampler)


def check_state_bookkeeping(session):
    rng = session.rng
    sampler = session.call("MCMC", _velt.MCMC, **mcmc_arguments(rng, plausible=True))
    if sampler is None:
        return
    if rng.random() < 0.5:
        session.call("MCMC.MCMC_sweep", sampler.MCMC_sweep, beta=draw.beta(rng))
    session.call("MCMC.check_state_bookkeeping", sampler.check_state_bookkeeping,
                 throw_error=rng.random() < 0.7)
    session.call("MCMC.MCMC_sweep", sampler.MCMC_sweep, beta=1.0)


def fit_backend(session):
    rng = session.rng
    session.call("fit_backend", _velt.fit_backend, **fit_arguments(rng, rng.random() < 0.5))


def fit_result_queries(session):
    rng = session.rng
    arguments = fit_arguments(rng, plausible=True)
    result = session.call("fit_backend", _velt.fit_backend, **arguments)
    if result is None:
        return
    for name in ["mdl_value", "mdl_partition", "summary", "samples_df", "consensus_partition",
                 "coincidence_matrix"]:
        session.call(f"FitResult.{name}", getattr(result, name))
    for _ in range(rng.randint(1, 3)):
        test_edges = draw.edges(rng, arguments["num_nodes"], max_edges=20)
        f = rng.choice([None, None, rng.uniform(0, 3), 0.0, -1.0, float("nan"), float("inf")])
        session.call("FitResult.log_posterior_predictive", result.log_posterior_predictive,
                     test_edges, f)


def log_posterior_predictive_at_point(session):
    rng = session.rng
    n = draw.num_nodes(rng)
    session.call(
        "log_posterior_predictive_at_point", _velt.log_posterior_predictive_at_point,
        num_nodes=n if rng.random() < 0.95 else rng.choice([-1, n + 3]),
        train_edges=draw.edges(rng, n), test_edges=draw.edges(rng, n, max_edges=20),
        partition=draw.partition(rng, n), density_in=draw.positive(rng),
        density_out=draw.positive(rng), concentration_in=draw.positive(rng),
        concentration_out=draw.positive(rng),
        degree_correction_concentration=rng.choice([draw.positive(rng), 1e9, 1e12]),
        f=rng.choice([rng.uniform(0, 3), draw.positive(rng)]),
    )


# The other tables draw on the helpers above, so they load after them.
import fuzz_jobs  # noqa: E402
import fuzz_package  # noqa: E402
import fuzz_state  # noqa: E402

ENTRIES = {
    **fuzz_jobs.ENTRIES,
    **fuzz_package.ENTRIES,
    **fuzz_state.ENTRIES,
    "MCMC": mcmc,
    "MCMC_sweep": mcmc_sweep,
    "check_state_bookkeeping": check_state_bookkeeping,
    "fit_backend": fit_backend,
    "FitResult": fit_result_queries,
    "log_posterior_predictive_at_point": log_posterior_predictive_at_point,
}
