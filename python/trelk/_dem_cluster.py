"""Graph.from_dem's least-time searches on a Dask cluster: the sources in chunks, one task each."""

import asyncio
import contextlib
import math
import time
import uuid
from typing import Any, Callable, Dict, Optional, Tuple

from . import _trelk
from ._proof import _CALL_TIMEOUT, _SCATTER_TIMEOUT, _ClusterFault, _require_running, cluster_cause

# The most sources one task searches: small enough that a cancelled call
# leaves little work running and that the rows waiting to be taken in order
# stay few; fewer when that gives every worker thread several chunks.
_CHUNK_SOURCES = 256
# Seconds between looks at the tasks, the client and the workers.
_POLL = 0.25
# Seconds the cluster may be without a worker before the call fails.
_NO_WORKERS_LIMIT = 10.0

_STAGE = "least-time searches on the cluster"


def rows_task(model: Any, first: int, count: int) -> bytes:
    """On a worker: the packed rows of sources first to first + count - 1.
    The worker's copy of the model builds its graph at its first search."""
    return model.search_rows(first, count)


def _chunks(points: int, threads: int) -> list:
    size = max(1, min(_CHUNK_SOURCES, math.ceil(points / (4 * max(1, threads)))))
    return [(first, min(size, points - first)) for first in range(0, points, size)]


def _threads_of(client: Any) -> int:
    return sum(client.nthreads(callback_timeout=_CALL_TIMEOUT).values())


def _search(client: Any, model: Any, rows: Any, report: Optional[Callable[[str, float], None]]) -> None:
    from distributed import wait

    _require_running(client)
    threads = _threads_of(client)
    # A cluster that scales up from none gets a while; sending the model to no worker would wait for one.
    waited = time.monotonic()
    while threads == 0:
        if time.monotonic() - waited >= _NO_WORKERS_LIMIT:
            raise _ClusterFault(f"the cluster has had no workers for {_NO_WORKERS_LIMIT:.0f} seconds")
        time.sleep(_POLL)
        _require_running(client)
        threads = _threads_of(client)
    chunks = _chunks(model.points, threads)
    # Sent once to every worker; the tasks name it, so it is not sent again.
    shared = client.scatter(model, broadcast=True, hash=False, timeout=_SCATTER_TIMEOUT)
    token = uuid.uuid4().hex
    slots = 2 * max(1, threads)
    ahead = 4 * slots  # chunks submitted beyond the next one to take: bounds the rows held here
    running: Dict[Any, int] = {}
    finished: Dict[int, bytes] = {}
    submitted = 0
    taken = 0
    without_workers_since: Optional[float] = None
    workers_seen = time.monotonic()
    try:
        while taken < len(chunks):
            _require_running(client)
            now = time.monotonic()
            if now - workers_seen >= 1.0:
                workers_seen = now
                if _threads_of(client) > 0:
                    without_workers_since = None
                elif without_workers_since is None:
                    without_workers_since = now
                elif now - without_workers_since >= _NO_WORKERS_LIMIT:
                    raise _ClusterFault(f"the cluster has had no workers for {_NO_WORKERS_LIMIT:.0f} seconds")
            while len(running) < slots and submitted < len(chunks) and submitted < taken + ahead:
                first, count = chunks[submitted]
                future = client.submit(rows_task, shared, first, count, pure=False,
                                       key=f"trelk-dem-{token}-{first}")
                running[future] = submitted
                submitted += 1
            try:
                wait(list(running), timeout=_POLL, return_when="FIRST_COMPLETED")
            except (TimeoutError, asyncio.TimeoutError):
                pass  # none finished yet: look at the client and the workers again
            for future in [f for f in running if f.done()]:
                index = running.pop(future)
                try:
                    finished[index] = future.result(timeout=_CALL_TIMEOUT)
                except Exception as error:
                    first, count = chunks[index]
                    raise _ClusterFault(f"a task failed (sources {first} to {first + count - 1}): "
                                        f"{cluster_cause(client, error)}") from error
            # The rows go into the graph in source order, whatever order the tasks finish in.
            while taken in finished:
                first, count = chunks[taken]
                rows.add(first, count, finished.pop(taken))
                taken += 1
                if report is not None:
                    report(_STAGE, 100.0 * (first + count) / model.points)
    finally:
        # Nothing here waits without a bound: a cluster that is gone must
        # neither hide what went wrong nor hold the call.
        if str(getattr(client, "status", "running")) == "running":
            with contextlib.suppress(Exception):
                client.cancel(list(running) + [shared])


def graph_on_cluster(client: Any, prepare: Tuple[Any, ...], threads: Optional[int],
                     report: Optional[Callable[[str, float], None]]) -> Tuple[Any, ...]:
    """Graph.from_dem with its searches on the cluster: the model is prepared
    here (prepare: the arguments of _trelk.Graph.prepare_dem before its stop
    flag), sent to every worker once, searched there in chunks of sources,
    and the graph built here from the rows in source order, so it is the one
    the searches here give. Returns what _trelk.Graph.from_dem returns.

    A cluster that fails raises RuntimeError "Graph.from_dem's searches on
    the cluster failed: " and the cause, within seconds."""
    model, wkt, candidates, relief, warnings = _trelk.Graph.prepare_dem(*prepare, _trelk.StopFlag(), report)
    rows = _trelk.TerrainRows(model)
    try:
        _search(client, model, rows, report)
    except _ClusterFault as fault:
        raise RuntimeError(f"Graph.from_dem's searches on the cluster failed: {fault}") from (fault.__cause__ or fault)
    except Exception as error:  # a request to the cluster that failed or timed out
        raise RuntimeError(f"Graph.from_dem's searches on the cluster failed: {cluster_cause(client, error)}") \
            from error
    native = _trelk.Graph.from_terrain_rows(rows, warnings, threads, _trelk.StopFlag(), report)
    return native, wkt, candidates, relief, model.points
