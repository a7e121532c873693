"""velt.fit on a concurrent.futures executor: one task per chain, equal to the local fit."""

import concurrent.futures as cf
import dataclasses
import multiprocessing
import os
import pickle
import signal
import threading

import networkx as nx
import numpy as np
import pytest
from children import CHILD_TIMEOUT

import velt
from result_queries import assert_same_queries
from velt.fitting.executor import ChainInputs

# Tiny schedules: these tests are about transport, not convergence.
pytestmark = pytest.mark.filterwarnings("ignore:the chains disagree")

# Two planted groups of 8 with string labels, which never leave the caller.
PLANTED = nx.Graph()
PLANTED.add_weighted_edges_from(
    [(f"n{u}", f"n{v}", 1.0) for u in range(16) for v in range(u + 1, 16) if (u < 8) == (v < 8)]
    + [("n0", "n8", 1.0), ("n3", "n12", 2.0), ("n5", "n5", 1.0)]
)
HELD_OUT = [("n1", "n2"), ("n4", "n13"), ("n6", "n6", 2)]
SCHEDULE = dict(chains=3, burn=5, samples=4, sweeps=2, seed=2**64 - 3, store_predictive=True,
                progress=False)
# A ring of 3000 nodes with a schedule that would run for hours.
RING = [(i, (i + 1) % 3000) for i in range(3000)]
ENDLESS = dict(burn=10**6, samples=1, sweeps=1, seed=1, progress=False)


@pytest.fixture(scope="module")
def local_fit():
    return velt.fit(PLANTED, **SCHEDULE)


@pytest.fixture(scope="module")
def dask_client():
    from distributed import Client, LocalCluster

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=":0") as cluster, Client(cluster) as client:
        yield client


@pytest.fixture(scope="module")
def process_pool():
    # spawn: the caller has native and tqdm threads running, which fork would copy badly.
    with cf.ProcessPoolExecutor(2, mp_context=multiprocessing.get_context("spawn")) as pool:
        yield pool


@pytest.fixture(params=["threads", "processes", "dask"])
def executor(request):
    if request.param == "threads":
        with cf.ThreadPoolExecutor(2) as pool:
            yield pool
    elif request.param == "processes":
        yield request.getfixturevalue("process_pool")
    else:
        yield request.getfixturevalue("dask_client").get_executor()


def assert_same_fit(got, expected):
    assert_same_queries(got.native, expected.native, [(1, 2, 1.0), (4, 13, 1.0), (6, 6, 2.0)])
    assert got.samples.equals(expected.samples)
    assert got.description_length == expected.description_length
    assert got.partition == expected.partition and got.consensus == expected.consensus
    assert got.coincidence.equals(expected.coincidence)
    assert got.summary() == expected.summary()
    assert got.score_edges(HELD_OUT) == expected.score_edges(HELD_OUT)
    assert got.diagnostics().equals(expected.diagnostics())
    got_posterior, expected_posterior = got.to_arviz().posterior, expected.to_arviz().posterior
    for name in velt.SCALARS:
        np.testing.assert_array_equal(got_posterior[name], expected_posterior[name])


def test_chains_on_an_executor_equal_the_local_fit(executor, local_fit):
    result = velt.fit(PLANTED, executor=executor, **SCHEDULE)
    assert_same_fit(result, local_fit)
    assert result.native.chain_ids() == [0] * 4 + [1] * 4 + [2] * 4


def test_every_option_reaches_the_workers(process_pool):
    options = dict(SCHEDULE, model="general_velt", degree_correction=False, thinning=2,
                   initial_partition={f"n{u}": u // 8 for u in range(16)},
                   num_groups_fixed=True)
    result = velt.fit(PLANTED, executor=process_pool, **options)
    assert_same_fit(result, velt.fit(PLANTED, **options))
    assert set(result.native.trace("num_groups")) == {2}


def test_dask_scatters_the_graph_once_and_tasks_carry_a_reference(dask_client, local_fit,
                                                                  monkeypatch):
    from distributed import Future

    scattered, first_arguments = [], []
    scatter, submit = dask_client.scatter, dask_client.submit

    def record_scatter(data, **options):
        scattered.append((type(data), options.get("broadcast")))
        return scatter(data, **options)

    def record_submit(function, *args, **options):
        first_arguments.append(args[0])
        return submit(function, *args, **options)

    monkeypatch.setattr(dask_client, "scatter", record_scatter)
    monkeypatch.setattr(dask_client, "submit", record_submit)
    result = velt.fit(PLANTED, executor=dask_client.get_executor(), **SCHEDULE)
    assert result.samples.equals(local_fit.samples)
    assert scattered == [(ChainInputs, True)]
    assert len(first_arguments) == 3
    assert all(isinstance(argument, Future) for argument in first_arguments)
    assert len({argument.key for argument in first_arguments}) == 1


class RayTasks(cf.Executor):
    """Each call a Ray task, its object reference's future the call's future (the
    README's adapter: Ray itself ships no concurrent.futures executor)."""

    def submit(self, fn, /, *args, **kwargs):
        import ray

        return ray.remote(fn).remote(*args, **kwargs).future()


def test_ray_tasks_equal_the_local_fit(local_fit):
    ray = pytest.importorskip("ray")
    ray.init(num_cpus=2, include_dashboard=False, object_store_memory=200 * 2**20)
    try:
        assert_same_fit(velt.fit(PLANTED, executor=RayTasks(), **SCHEDULE), local_fit)
    finally:
        ray.shutdown()


def test_pickle_round_trip_preserves_every_query(local_fit):
    assert_same_fit(pickle.loads(pickle.dumps(local_fit)), local_fit)


class Relay(cf.Executor):
    """Passes tasks on to `inner`; the task of chain `broken` gets an unknown model.

    The broken task fails in the worker, inside the native fit, as a real chain would.
    `after_last` runs once every chain is submitted.
    """

    def __init__(self, inner, broken=None, after_last=None):
        self.inner, self.broken, self.after_last = inner, broken, after_last
        self.chains = []

    def submit(self, fn, /, *args, **kwargs):
        inputs, chain, stop = args
        if chain == self.broken:
            inputs = dataclasses.replace(
                inputs, options=dataclasses.replace(inputs.options, model="nope"))
        self.chains.append(chain)
        future = self.inner.submit(fn, inputs, chain, stop)
        if chain == 2 and self.after_last is not None:
            self.after_last()
        return future


def test_a_failing_chain_raises_its_exception_naming_the_chain(executor):
    with pytest.raises(ValueError, match="^unknown model 'nope'") as raised:
        velt.fit(PLANTED, executor=Relay(executor, broken=2), **SCHEDULE)
    assert "raised by chain 2 of the fit" in raised.value.__notes__


def shuts_down_promptly(pool):
    # Returns only once every task has ended: a task left running would take hours.
    closer = threading.Thread(target=pool.shutdown)
    closer.start()
    closer.join(CHILD_TIMEOUT)
    return not closer.is_alive()


def test_a_failing_chain_stops_the_chains_running_in_this_process():
    pool = cf.ThreadPoolExecutor(2)
    with pytest.raises(ValueError, match="^unknown model 'nope'"):
        velt.fit(RING, chains=2, executor=Relay(pool, broken=1), **ENDLESS)
    assert shuts_down_promptly(pool)


def test_on_dask_a_failing_chain_stops_the_chains_running_on_workers(dask_client):
    with pytest.raises(ValueError, match="^unknown model 'nope'"):
        velt.fit(RING, chains=2, executor=Relay(dask_client.get_executor(), broken=1), **ENDLESS)
    # Each worker has one thread: a chain still running there would hold it for hours.
    for worker in dask_client.scheduler_info()["workers"]:
        probe = dask_client.submit(abs, -1, workers=[worker], pure=False)
        assert probe.result(timeout=CHILD_TIMEOUT) == 1


def test_ctrl_c_cancels_waiting_tasks_and_stops_running_chains():
    pool = cf.ThreadPoolExecutor(1)

    def press_ctrl_c():
        threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT)).start()

    relay = Relay(pool, after_last=press_ctrl_c)
    with pytest.raises(KeyboardInterrupt):
        velt.fit(RING, chains=3, executor=relay, **ENDLESS)
    assert relay.chains == [0, 1, 2]
    assert shuts_down_promptly(pool)


def test_progress_bar_counts_finished_chains(capsys):
    with cf.ThreadPoolExecutor(2) as pool:
        velt.fit(PLANTED, executor=pool, **{**SCHEDULE, "progress": True})
    shown = capsys.readouterr().err
    assert "velt chains: 100%" in shown and "3/3" in shown


@pytest.mark.parametrize(
    "options, error, message",
    [
        (dict(executor=object()), TypeError, "executor must be a concurrent.futures.Executor"),
        (dict(model="nope"), ValueError, "unknown model 'nope'"),
        (dict(method="gibbs"), ValueError, "unknown method 'gibbs'"),
    ],
    ids=["not-an-executor", "bad-model", "bad-method"],
)
def test_invalid_fits_send_no_task(options, error, message):
    relay = Relay(cf.ThreadPoolExecutor(1))
    with pytest.raises(error, match="^" + message):
        velt.fit(PLANTED, **{"executor": relay, **SCHEDULE, **options})
    assert relay.chains == []
