"""Runs a fit's chains as tasks of a ``concurrent.futures.Executor``, one chain each.

Chain ``j`` of a fit draws from the fit's seed and ``j`` alone, so a task that runs
chain ``j`` by itself produces exactly chain ``j`` of the local fit, wherever it runs.
The tasks return the native single-chain results (plain data when pickled); the
caller combines them in chain order into the result a local fit would have given.
"""

from __future__ import annotations

import concurrent.futures as cf
import contextlib
import os
import socket
import tempfile
import threading
import uuid
from collections.abc import Callable
from dataclasses import dataclass
from typing import Any

import numpy as np

import _velt

from velt.fitting.progress import progress_bar
from velt.fitting.run import POLL_SECONDS, RunOptions, make_job
from velt.io.graph_data import GraphData


@dataclass(frozen=True)
class ChainInputs:
    """What a task needs besides its chain index: the edges and the fit's options.

    The node labels stay with the caller; a worker sees node indices only. Pickled,
    this is 24 bytes per edge (two int64 node arrays and a float64 weight array),
    the starting partition when one was given (a few bytes per node) and a few
    hundred bytes of options.
    """

    num_nodes: int
    sources: np.ndarray
    targets: np.ndarray
    weights: np.ndarray
    options: RunOptions

    @classmethod
    def of(cls, graph: GraphData, options: RunOptions) -> ChainInputs:
        return cls(graph.num_nodes, graph.sources, graph.targets, graph.weights, options)

    def graph(self) -> GraphData:
        return GraphData(list(range(self.num_nodes)), self.sources, self.targets, self.weights)


class LocalStop:
    """Lets the caller stop the chains that its tasks run, in its process or beside it.

    A thread executor hands this very object to its tasks, so the caller can stop
    chains that already run (a future of a running task cannot be cancelled). A task
    in another process receives a copy that carries the caller's marker file, its
    process id and where the marker lives (the machine, its boot and the marker's
    folder, so a folder of the same name in another container does not count).
    There (a process pool, a local Dask cluster) the task stops its chain when the
    caller removes the marker (on Ctrl-C or a failure), also when that happened
    before the task began, or when the caller's process has ended (killed by SIGTERM
    or SIGKILL); a worker process left without both its parent and the caller exits,
    since nothing can receive its work. On Dask, the caller also sets a
    ``distributed.Event`` of the fit, which tasks on any worker poll; a task
    elsewhere under any other executor has only the executor's own cancellation.
    """

    def __init__(
        self,
        marker: str | None = None,
        caller: int | None = None,
        place: str | None = None,
        dask_event: Any = None,
    ) -> None:
        self._lock = threading.Lock()
        self._stopped = False
        self._jobs: set[Any] = set()
        self._marker = marker
        self._caller = os.getpid() if caller is None else caller
        self._place = _place(marker) if place is None else place
        # A distributed.Event the caller sets to stop the chains on Dask workers,
        # wherever they run; None off Dask.
        self._dask_event = dask_event

    @classmethod
    def with_marker(cls, dask_event: Any = None) -> LocalStop:
        """A stop whose tasks in other local processes watch a fresh marker file."""
        descriptor, marker = tempfile.mkstemp(prefix="velt-fit-", suffix=".running")
        os.close(descriptor)
        return cls(marker, dask_event=dask_event)

    def __reduce__(self) -> tuple[type[LocalStop], tuple[str | None, int, str, Any]]:
        return (LocalStop, (self._marker, self._caller, self._place, self._dask_event))

    def add(self, job: Any) -> None:
        with self._lock:
            self._jobs.add(job)
            if self._stopped:
                job.cancel()

    def discard(self, job: Any) -> None:
        with self._lock:
            self._jobs.discard(job)

    def stop(self) -> None:
        with self._lock:
            self._stopped = True
            for job in self._jobs:
                job.cancel()
        if self._dask_event is not None:
            with contextlib.suppress(Exception):  # a cluster already gone has no chains
                self._dask_event.set()
        self.release()

    def release(self) -> None:
        """Removes the marker: tasks still running in other processes stop."""
        if self._marker is not None and os.getpid() == self._caller:
            with contextlib.suppress(OSError):
                os.unlink(self._marker)

    def forget(self) -> None:
        """In the caller, once every task has ended: drops the Dask event's flag."""
        if self._dask_event is not None and os.getpid() == self._caller:
            with contextlib.suppress(Exception):
                self._dask_event.clear()

    def watch(self) -> Callable[[], bool]:
        """In a task: a check that says when the caller has asked to stop or has ended."""
        asked = _dask_stop_asked(self._dask_event)
        marker = self._marker
        if os.getpid() == self._caller or marker is None or self._place != _place(marker):
            # The caller cancels its own jobs; elsewhere the marker is out of reach.
            return asked
        # A marker already gone was removed by the caller, or by a task that saw the
        # caller end: a task starting late under load must stop too.
        return lambda: not os.path.exists(marker) or not _running(self._caller) or asked()

    def tidy(self) -> None:
        """In a task that outlived its caller: removes the marker the caller left."""
        if self._marker is not None and os.getpid() != self._caller and not _running(
            self._caller
        ):
            with contextlib.suppress(OSError):
                os.unlink(self._marker)

    def orphaned(self, parent: int) -> bool:
        """Whether this task's process has lost both ``parent`` and the caller.

        A parent that is ending counts as lost: a killed process with threads shows
        as ended (its main thread a zombie) while its other threads are still being
        torn down, and only then are its children handed to another parent. A
        worker whose parent is the caller would otherwise see the caller ended and
        its parent still there, and wait for work that can never come.
        """
        return (
            os.getpid() != self._caller
            and not _running(self._caller)
            and (os.getppid() != parent or not _running(parent))
        )


def _place(marker: str | None) -> str:
    """Where ``marker`` lives: the machine, its boot and the folder's device and inode.

    Equal in the caller and a task only when both see the same folder on the same
    running system, so that a missing marker means a removed one.
    """
    if marker is None:
        return ""
    try:
        with open("/proc/sys/kernel/random/boot_id", encoding="ascii") as boot:
            boot_id = boot.read().strip()
    except OSError:
        boot_id = ""
    try:
        folder = os.stat(os.path.dirname(marker))
    except OSError:
        return ""
    return f"{socket.gethostname()} {boot_id} {folder.st_dev}:{folder.st_ino}"


def _running(pid: int) -> bool:
    try:
        # An ended caller whose parent has not yet collected it is a zombie.
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as stat:
            return stat.read().rpartition(")")[2].split()[0] != "Z"
    except FileNotFoundError:
        return False
    except (OSError, IndexError):
        pass  # no /proc here: ask the kernel whether the id exists
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True  # a process of another user holds the id: not the caller's end
    return True


def run_one_chain(inputs: ChainInputs, chain: int, stop: LocalStop) -> _velt.FitResult:
    """The task: runs chain ``chain`` of the fit alone and returns its ``_velt.FitResult``."""
    job = make_job(inputs.graph(), [chain], inputs.options)
    stopped = stop.watch()
    parent = os.getppid()
    stop.add(job)
    try:
        job.start()
        # Short waits keep the task interruptible (a worker that receives SIGINT
        # raises here, and dropping the job stops its chain) and let it notice
        # that the caller has stopped or ended.
        while not job.wait(POLL_SECONDS):
            if stopped():
                job.cancel()
    finally:
        stop.discard(job)
    if stopped():
        stop.tidy()
        if stop.orphaned(parent):
            # A pool worker of an ended caller would otherwise wait for work forever.
            os._exit(1)
    result: _velt.FitResult = job.result()
    return result


def _dask_stop_asked(event: Any) -> Callable[[], bool]:
    """In a task: whether the caller has set the fit's Dask event (distributed.Event,
    a public coordination primitive of the scheduler). Without one, or where the
    scheduler cannot be reached, the answer is no."""
    if event is None:
        return lambda: False

    def asked() -> bool:
        try:
            return bool(event.is_set())
        except Exception:  # no client in this process, or the cluster has gone
            return False

    return asked


def run_chains_on_executor(
    executor: cf.Executor,
    graph: GraphData,
    chain_ids: list[int],
    options: RunOptions,
    progress: bool = True,
) -> _velt.FitResult:
    """Runs each chain of ``chain_ids`` as one task of ``executor``; combines in order.

    Returns the ``_velt.FitResult`` that ``velt.fitting.run.run_chains(graph, chain_ids,
    options)`` gives, sample for sample. The options are checked here, before any
    task is sent.

    Each task carries its chain index and the graph with the fit's options (24 bytes
    per edge, see ``ChainInputs``). On a Dask executor (``Client.get_executor()``)
    the graph and options are scattered to every worker once and each task carries
    only a reference to them. A task returns one chain's samples: 4 bytes per node
    and about 120 bytes of scalars per sample, the block counts of each sample when
    predictive data is stored, and the node degrees once (8 bytes per node).

    A failing chain raises its own exception in the caller, with a note naming the
    chain; Ctrl-C raises ``KeyboardInterrupt``. Either way the tasks that have not
    started are cancelled, and chains already running stop at the end of their
    current sweep when they run in the caller's own process (a thread executor), in
    another process of this machine (a process pool: see ``LocalStop``) or on a Dask
    worker. A chain in a process whose parent ends (the caller killed by SIGTERM or
    SIGKILL) stops too. Elsewhere (Ray, MPI on other hosts) a running chain runs to
    its end; shutting down an executor the caller created stays the caller's task.
    """
    submit = getattr(executor, "submit", None)
    if not callable(submit):
        raise TypeError(
            "executor must be a concurrent.futures.Executor (an object with a submit "
            f"method), not {type(executor).__name__}"
        )
    # Builds and drops a native job: invalid options raise before anything is sent.
    make_job(graph, chain_ids, options)
    inputs = ChainInputs.of(graph, options)
    shared, release, dask_event = _share(executor, inputs)
    stop = LocalStop.with_marker(dask_event)
    futures: dict[cf.Future[Any], int] = {}
    bar = None
    try:
        for position, chain in enumerate(chain_ids):
            future = submit(run_one_chain, shared, chain, stop)
            if not isinstance(future, cf.Future):
                raise TypeError(
                    "executor.submit must return a concurrent.futures.Future, not "
                    f"{type(future).__name__}"
                )
            futures[future] = position
        # After submitting: a process pool that forks its workers at the first
        # submit does so before the progress display starts its monitor thread.
        bar = progress_bar("velt chains", "chain", len(chain_ids)) if progress else None
        results = _gather(futures, chain_ids, bar)
    except BaseException:
        stop.stop()
        for future in futures:
            future.cancel()
        raise
    finally:
        if bar is not None:
            bar.close()
        release()
        stop.release()
    stop.forget()
    return _velt.combine_results(results)


def _gather(futures: dict[cf.Future[Any], int], chain_ids: list[int], bar: Any) -> list[Any]:
    results: list[Any] = [None] * len(chain_ids)
    pending = set(futures)
    while pending:
        done, pending = cf.wait(pending, timeout=POLL_SECONDS, return_when=cf.FIRST_COMPLETED)
        for future in sorted(done, key=futures.__getitem__):
            position = futures[future]
            try:
                results[position] = future.result()
            except BaseException as error:
                error.add_note(f"raised by chain {chain_ids[position]} of the fit")
                raise
            if bar is not None:
                bar.update(1)
    return results


def _share(
    executor: cf.Executor, inputs: ChainInputs
) -> tuple[Any, Callable[[], None], Any]:
    """The tasks' reference to the inputs, how to let go of it afterwards, and on
    Dask the event that stops the fit's chains on the workers (else None).

    A Dask executor gets the inputs scattered to every worker once; any other
    executor gets them with each task.
    """
    client = getattr(executor, "_client", None)
    if not type(executor).__module__.startswith("distributed.") or client is None:
        return inputs, lambda: None, None
    import distributed

    # hash=False: a fresh key per fit, so two fits never share (or release) one copy.
    future = client.scatter(inputs, broadcast=True, hash=False)
    event = distributed.Event(  # type: ignore[no-untyped-call]
        f"velt-fit-{uuid.uuid4().hex}", client=client
    )
    return future, future.release, event

