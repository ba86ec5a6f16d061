"""Sweeps over the sensor count: every count over one graph, on this machine's cores or on a Dask cluster."""

import concurrent.futures
import operator
import os
import uuid

import numpy as np

from . import _trelk
from ._graph import Graph
from ._placement import run_placement
from ._progress import count_bar

SWEEP_COLUMNS = ["generators", "neighbourhood_size", "maximum_overlap", "mean_overlap", "lower_bound",
                 "proven_optimal", "seconds", "locations"]


def sweep_row(placement):
    """One row of a sweep's table: the placement's figures; lower_bound and
    proven_optimal only when it was optimised (NaN and None otherwise)."""
    o = placement.optimisation
    return {
        "generators": placement.generators,
        "neighbourhood_size": placement.neighbourhood_size,
        "maximum_overlap": placement.maximum_overlap,
        "mean_overlap": placement.mean_overlap,
        "lower_bound": o.lower_bound if o is not None else np.nan,
        "proven_optimal": o.proven_optimal if o is not None else None,
        "seconds": placement.seconds,
        "locations": placement.locations,
    }


# Graphs a Dask worker has read from a shared path, so that each is read once per worker.
_worker_graphs = {}


def sweep_task(graph, generators, boundary, optimise, keep, threads):
    """One count of a sweep on a Dask worker: the graph arrives scattered, or
    as a path that the worker reads once and keeps."""
    if not isinstance(graph, Graph):
        path = os.fspath(graph)
        key = (path, os.stat(path).st_mtime_ns, threads)
        if key not in _worker_graphs:
            _worker_graphs[key] = Graph.read(path, threads=threads)
        graph = _worker_graphs[key]
    placement = run_placement(graph, generators, boundary, optimise, keep, threads, None, _trelk.StopFlag())
    return sweep_row(placement)


def _sweep_here(graph, counts, boundary, optimise, keep, threads, progress, workers):
    cpus = os.cpu_count() or 1
    workers = workers or max(1, min(len(counts), cpus))
    run_threads = threads if threads is not None else max(1, cpus // workers)
    stop = _trelk.StopFlag()
    rows = [None] * len(counts)
    with count_bar(progress, len(counts), "sweep") as done, \
            concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        futures = {pool.submit(run_placement, graph, n, boundary, optimise, keep, run_threads, None, stop): i
                   for i, n in enumerate(counts)}
        pending = set(futures)
        try:
            while pending:
                finished, pending = concurrent.futures.wait(pending, timeout=0.25,
                                                            return_when=concurrent.futures.FIRST_COMPLETED)
                for future in finished:
                    i = futures[future]
                    rows[i] = sweep_row(future.result())
                    done(counts[i])
        except BaseException:
            # Ctrl-C or a count that failed: the other runs end at their next check.
            stop.set()
            for future in pending:
                future.cancel()
            concurrent.futures.wait(pending)
            raise
    return rows


def _sweep_on_cluster(client, graph, counts, boundary, optimise, keep, threads, progress):
    from distributed import as_completed

    if isinstance(graph, Graph):
        # The graph travels to every worker once; each task refers to it.
        graph = client.scatter(graph, broadcast=True, hash=False)
    else:
        graph = os.fspath(graph)
    if boundary is not None and not isinstance(boundary, (str, bytes, os.PathLike)):
        boundary = np.asarray(boundary)
    if keep is not None and not isinstance(keep, (str, bytes, os.PathLike)):
        keep = np.asarray(keep)
    tag = uuid.uuid4().hex
    futures = [client.submit(sweep_task, graph, n, boundary, optimise, keep, threads, pure=False,
                             key=f"trelk-sweep-{tag}-{i}") for i, n in enumerate(counts)]
    index = {future.key: i for i, future in enumerate(futures)}
    rows = [None] * len(counts)
    try:
        with count_bar(progress, len(counts), "sweep") as done:
            for future in as_completed(futures):
                i = index[future.key]
                rows[i] = future.result()
                done(counts[i])
    except BaseException:
        client.cancel(futures)
        raise
    return rows


def sweep(graph, generators, boundary=None, optimise=None, keep=None, client=None, progress=None, threads=None,
          workers=None):
    """Places every count of ``generators`` (a range or a list) on the graph,
    read once, and returns a pandas DataFrame with one row per count, in the
    order given: generators, neighbourhood_size, maximum_overlap,
    mean_overlap, lower_bound, proven_optimal, seconds, locations.

    Each row equals trelk.place(graph, n, boundary, optimise, keep). Without
    client the counts run on this machine's cores (``workers`` at a time,
    each with ``threads`` threads); with a dask.distributed client each count
    is a task on the cluster: a Graph is scattered to every worker once, a
    path is read by each worker once (it must be reachable from them).
    progress=True shows a bar over the counts. Ctrl-C stops every run.
    """
    import pandas as pd

    counts = [operator.index(n) for n in generators]
    if client is None:
        if isinstance(graph, (str, os.PathLike)):
            graph = Graph.read(graph, threads=threads)
        rows = _sweep_here(graph, counts, boundary, optimise, keep, threads, progress, workers)
    else:
        rows = _sweep_on_cluster(client, graph, counts, boundary, optimise, keep, threads, progress)
    return pd.DataFrame(rows, columns=SWEEP_COLUMNS)
