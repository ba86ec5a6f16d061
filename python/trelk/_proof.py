"""The optimiser's exact proof on a Dask cluster: the root branches of its deciding searches as tasks."""

import asyncio
import collections
import concurrent.futures
import contextlib
import threading
import time
import uuid
from typing import Any, Callable, Dict, List, Optional, Tuple

from . import _trelk

# The problems a worker has built, by the token of the optimisation they
# belong to: built once from the scattered graph and placement request (the
# keyword arguments of _trelk.place, as run_placement made them), for all its
# tasks. The few latest are kept.
_worker_problems: "collections.OrderedDict[str, Any]" = collections.OrderedDict()
_worker_lock = threading.Lock()
_KEPT_PROBLEMS = 4

# Seconds between a running task's looks at whether its branches are still needed.
_STOP_POLL = 0.25
# Seconds a task goes on without an answer about its branches before it
# takes the proof for gone (the client closed, the scheduler lost).
_TASK_ORPHANED = 10.0
# Seconds any one request to the scheduler may take (setting the stop
# variable, the workers' threads); sending the graph may take longer.
_CALL_TIMEOUT = 10.0
_SCATTER_TIMEOUT = 120.0
# Seconds the cluster may be without a worker before the proof fails, and
# between looks at its workers.
_NO_WORKERS_LIMIT = 10.0
_WORKERS_POLL = 1.0


class _ClusterFault(Exception):
    """What ended the proof on the cluster, in words: the cause of the RuntimeError raised."""


def _cause(error: BaseException) -> str:
    text = str(error)
    return f"{type(error).__name__}: {text}" if text else type(error).__name__


def _require_running(client: Any) -> None:
    status = str(getattr(client, "status", "running"))
    if status == "running":
        return
    if status in ("closing", "closed"):
        raise _ClusterFault("the client was closed")
    if status == "connecting":
        raise _ClusterFault("the client lost its connection to the scheduler")
    raise _ClusterFault(f"the client is {status}")


def cluster_cause(client: Any, error: BaseException) -> str:
    """What broke, when the cluster says: a closed client or a cluster
    without workers is the cause, not the cancelled tasks or the closed
    connection it left; else the error itself."""
    try:
        _require_running(client)
        if not sum(client.nthreads(callback_timeout=_CALL_TIMEOUT).values()):
            return "the cluster has no workers"
    except _ClusterFault as fault:
        return str(fault)
    except Exception:  # the cluster cannot say
        pass
    return _cause(error)


def _worker_problem(token: str, graph: Any, request: Dict[str, Any]) -> Any:
    with _worker_lock:
        problem = _worker_problems.get(token)
        if problem is None:
            problem = _trelk.ProofWorker(graph._native, **request)
            _worker_problems[token] = problem
            while len(_worker_problems) > _KEPT_PROBLEMS:
                _worker_problems.popitem(last=False)
        _worker_problems.move_to_end(token)
        return problem


def warm_task(token: str, graph: Any, request: Dict[str, Any]) -> None:
    """Builds the problem on a worker before its first branches arrive."""
    _worker_problem(token, graph, request)


def _released_check() -> Callable[[], bool]:
    """Tells, inside a task, whether the scheduler has cancelled it (a closed
    client's tasks are): as far as this worker's version lets one see."""
    try:
        from distributed import get_worker

        worker = get_worker()
        key = worker.get_current_task()
        tasks = worker.state.tasks
    except Exception:  # not on a worker, or a version that does not show it
        return lambda: False

    def released() -> bool:
        task = tasks.get(key)
        return task is None or task.state == "cancelled"

    return released


def branch_task(token: str, graph: Any, request: Dict[str, Any], threshold: int, branch_count: int, first: int,
                count: int, cap: int, seconds: float, stop_name: Optional[str]) -> List[Tuple[Any, ...]]:
    """Searches root branches first..first+count-1 of the search at threshold
    on a Dask worker, within cap bitset words and seconds; ends early once
    the Variable stop_name says that the branches from first on are no longer
    needed (its value is below first; -1 once the search has ended), once the
    scheduler has cancelled the task, or once the variable has gone
    unanswered for _TASK_ORPHANED seconds."""
    problem = _worker_problem(token, graph, request)
    stop = _trelk.StopFlag()
    if stop_name is None:
        return problem.search_branches(threshold, branch_count, first, count, cap, seconds, stop)
    from distributed import Variable, get_client

    variable = Variable(stop_name, client=get_client())
    released = _released_check()
    answered = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
        future = pool.submit(problem.search_branches, threshold, branch_count, first, count, cap, seconds, stop)
        while not concurrent.futures.wait([future], timeout=_STOP_POLL).done:
            if stop.is_set():
                continue
            if released():
                stop.set()
                continue
            try:
                needed_before = variable.get(timeout=2)
                answered = time.monotonic()
            except Exception:  # the scheduler slow to answer: ask again, for a while
                if time.monotonic() - answered > _TASK_ORPHANED:
                    stop.set()
                continue
            if needed_before < first:
                stop.set()
        return future.result()


class ClusterRunner:
    """The branch runner of one place() call: the graph and the request go to
    every worker once; each search's root branches are tasks, at most two per
    worker thread at a time, their results reported in any order.

    Every request to the cluster is bounded in time, and the runner looks at
    the client and the workers while it waits: a closed client, a lost
    scheduler, a cluster without workers, a failed or lost task raise a
    RuntimeError naming the cause within seconds (the optimiser then stops
    with its best placement)."""

    def __init__(self, client: Any, graph: Any, request: Dict[str, Any]) -> None:
        self._client = client
        self._graph = graph
        self._request = request
        self._token = uuid.uuid4().hex
        self._shared: Optional[Tuple[Any, Any]] = None
        self._searches = 0
        self._warming: List[Any] = []
        self._warmer: Optional[threading.Thread] = None
        self._without_workers_since: Optional[float] = None
        self._workers_seen = 0.0

    def warm(self) -> None:
        """Starts sending the graph and the request to every worker, and has
        each build the problem, in the background: the phases before the
        proof run meanwhile. A failure there shows again, with its cause, in
        the first branch task."""

        def send() -> None:
            with contextlib.suppress(Exception):
                graph, request = self._scattered()
                workers = self._client.nthreads(callback_timeout=_CALL_TIMEOUT)
                self._warming = [
                    self._client.submit(warm_task, self._token, graph, request, pure=False, workers=[worker],
                                        allow_other_workers=False, key=f"trelk-warm-{self._token}-{n}")
                    for n, worker in enumerate(workers)]

        self._warmer = threading.Thread(target=send, name="trelk-cluster-warm", daemon=True)
        self._warmer.start()

    def _scattered(self) -> Tuple[Any, Any]:
        if self._shared is None:
            graph = self._client.scatter(self._graph, broadcast=True, hash=False, timeout=_SCATTER_TIMEOUT)
            request = self._client.scatter([self._request], broadcast=True, hash=False,
                                           timeout=_SCATTER_TIMEOUT)[0]
            self._shared = (graph, request)
        return self._shared

    def _check_cluster(self) -> None:
        """Raises _ClusterFault when the client is no longer running or the
        cluster has been without workers for _NO_WORKERS_LIMIT seconds."""
        _require_running(self._client)
        now = time.monotonic()
        if now - self._workers_seen < _WORKERS_POLL:
            return
        self._workers_seen = now
        threads = sum(self._client.nthreads(callback_timeout=_CALL_TIMEOUT).values())
        if threads > 0:
            self._without_workers_since = None
        elif self._without_workers_since is None:
            self._without_workers_since = now
        elif now - self._without_workers_since >= _NO_WORKERS_LIMIT:
            raise _ClusterFault(f"the cluster has had no workers for {_NO_WORKERS_LIMIT:.0f} seconds")

    def __call__(self, tally: Any) -> None:
        try:
            self._search(tally)
        except _ClusterFault as fault:
            raise RuntimeError(f"the optimiser's proof on the cluster failed: {fault}") from (fault.__cause__ or fault)
        except Exception as error:  # a request to the cluster that failed or timed out
            raise RuntimeError(f"the optimiser's proof on the cluster failed: {self._cause_of(error)}") from error

    def _cause_of(self, error: BaseException) -> str:
        return cluster_cause(self._client, error)

    def _search(self, tally: Any) -> None:
        from distributed import Variable, wait

        client = self._client
        while self._warmer is not None:
            # The graph may still be on its way; the client may have gone meanwhile.
            self._warmer.join(_STOP_POLL)
            if not self._warmer.is_alive():
                self._warmer = None
            elif tally.should_stop():
                return
            else:
                _require_running(client)
        _require_running(client)
        graph, request = self._scattered()
        self._searches += 1
        name = f"trelk-proof-{self._token}-{self._searches}"
        stop = Variable(name, client=client)
        stop.set(tally.branch_count, callback_timeout=_CALL_TIMEOUT)  # every branch is needed
        slots = 2 * max(1, sum(client.nthreads(callback_timeout=_CALL_TIMEOUT).values()))
        running: Dict[Any, Tuple[int, int, int]] = {}
        stop_told = tally.branch_count
        try:
            while not tally.should_stop():
                self._check_cluster()
                while len(running) < slots:
                    chunk = tally.next(1)
                    if chunk is None:
                        break
                    first, count, cap = chunk
                    future = client.submit(branch_task, self._token, graph, request, tally.threshold,
                                           tally.branch_count, first, count, cap, max(0.0, tally.seconds_left()),
                                           name, pure=False, key=f"{name}-{first}")
                    running[future] = chunk
                if not running:
                    return  # every needed branch is in
                try:
                    wait(list(running), timeout=_STOP_POLL, return_when="FIRST_COMPLETED")
                except (TimeoutError, asyncio.TimeoutError):
                    pass  # none finished yet: look at the clock, the cluster and the stop request again
                for future in [f for f in running if f.done()]:
                    first, count, cap = running.pop(future)
                    if first > tally.stop_index:
                        continue  # no longer needed
                    try:
                        results = future.result(timeout=_CALL_TIMEOUT)
                    except Exception as error:
                        raise _ClusterFault(f"a task failed (threshold {tally.threshold}, root branch {first}): "
                                            f"{self._cause_of(error)}") from error
                    tally.report(first, count, cap, results)
                if tally.stop_index < stop_told:
                    # A branch found a placement or ran out: the later ones are not needed.
                    stop_told = tally.stop_index
                    stop.set(stop_told, callback_timeout=_CALL_TIMEOUT)
                    unneeded = [f for f, (first, _, _) in running.items() if first > stop_told]
                    for future in unneeded:
                        del running[future]
                    client.cancel(unneeded)
        finally:
            # Tasks still running see this and end; the variable is left for
            # them. A cluster that is gone must neither hide what went wrong
            # nor hold the call: nothing here waits without a bound.
            if str(getattr(client, "status", "running")) == "running":
                with contextlib.suppress(Exception):
                    stop.set(-1, callback_timeout=_CALL_TIMEOUT)
                with contextlib.suppress(Exception):
                    if running:
                        client.cancel(list(running))
