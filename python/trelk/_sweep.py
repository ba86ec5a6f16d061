"""Sweeps over the sensor count: every count over one graph, on this machine's cores or on a Dask cluster."""

import concurrent.futures
import operator
import os
import uuid
import warnings
from typing import Any, Dict, Iterable, List, Optional, Union

import numpy as np

from . import _trelk
from ._checks import PathLike, checked_client, checked_path, checked_progress, is_path, thread_count
from ._errors import TrelkError, TrelkWarning
from ._graph import Graph, warn_all
from ._placement import Locations, Optimise, graph_positions, location_points, run_placement
from ._progress import ProgressArg, count_bar

SWEEP_COLUMNS = ["generators", "neighbourhood_size", "maximum_overlap", "mean_overlap", "covered_points",
                 "covered_fraction", "lower_bound", "proven_optimal", "mean_lower_bound", "seconds", "locations",
                 "warnings", "error"]


class SensorLocations(str):
    """A sweep row's locations in the command line's form, "x y;x y;...":
    DataFrame.to_csv writes one field per row that reads back
    (``SensorLocations(text).points``). ``points`` gives the (N, 2) integer array."""

    @classmethod
    def of(cls, points: Any) -> "SensorLocations":
        return cls(";".join(f"{int(x)} {int(y)}" for x, y in np.asarray(points).reshape(-1, 2)))

    @property
    def points(self) -> np.ndarray:
        if not self:
            return np.zeros((0, 2), dtype=np.int32)
        return np.array([[int(v) for v in pair.split()] for pair in self.split(";")], dtype=np.int32)

    def __reduce__(self):
        return (SensorLocations, (str(self),))


def sweep_row(placement: Any) -> Dict[str, Any]:
    """One row of a sweep's table: the placement's figures; lower_bound,
    proven_optimal and mean_lower_bound only when it was optimised (NaN, None
    and NaN otherwise)."""
    o = placement.optimisation
    return {
        "generators": placement.generators,
        "neighbourhood_size": placement.neighbourhood_size,
        "maximum_overlap": placement.maximum_overlap,
        "mean_overlap": placement.mean_overlap,
        "covered_points": placement.covered_points,
        "covered_fraction": placement.covered_fraction,
        "lower_bound": o.lower_bound if o is not None else np.nan,
        "proven_optimal": o.proven_optimal if o is not None else None,
        "mean_lower_bound": o.mean_lower_bound if o is not None else np.nan,
        "seconds": placement.seconds,
        "locations": SensorLocations.of(placement.locations),
        "warnings": placement.placement_warnings,
        "error": None,
    }


def failed_row(generators: int, error: BaseException) -> Dict[str, Any]:
    """The row of a count that failed: its message, NaN figures."""
    return {
        "generators": generators, "neighbourhood_size": np.nan, "maximum_overlap": np.nan, "mean_overlap": np.nan,
        "covered_points": np.nan, "covered_fraction": np.nan, "lower_bound": np.nan, "proven_optimal": None,
        "mean_lower_bound": np.nan, "seconds": np.nan, "locations": SensorLocations(""), "warnings": [],
        "error": str(error),
    }


# Graphs a Dask worker has read from a shared path, so that each is read once per worker.
_worker_graphs: Dict[Any, Graph] = {}


def sweep_task(graph: Any, generators: int, boundary: Any, optimise: Optimise, keep: Any, threads: Optional[int],
               errors: str = "raise") -> Dict[str, Any]:
    """One count of a sweep on a Dask worker: the graph arrives scattered, or
    as a path that the worker reads once and keeps."""
    try:
        if not isinstance(graph, Graph):
            path = os.fspath(graph)
            key = (path, os.stat(path).st_mtime_ns, threads)
            if key not in _worker_graphs:
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore", TrelkWarning)
                    _worker_graphs[key] = Graph.read(path, threads=threads)
            graph = _worker_graphs[key]
        placement = run_placement(graph, generators, boundary, optimise, keep, threads, None, _trelk.StopFlag(),
                                  warn=False)
    except (TrelkError, ValueError, MemoryError, OSError) as error:
        if errors == "raise":
            raise
        return failed_row(generators, error)
    return sweep_row(placement)


def _count_failed(counts: List[int], i: int, error: BaseException, errors: str) -> Dict[str, Any]:
    if errors == "raise":
        raise error
    warnings.warn(f"{counts[i]} sensors: {error}", TrelkWarning, stacklevel=4)
    return failed_row(counts[i], error)


def _interrupted(rows: List[Optional[Dict[str, Any]]], counts: List[int]) -> None:
    done = sum(row is not None for row in rows)
    warnings.warn(f"the sweep was interrupted; the {done} of {len(counts)} counts finished by then are returned",
                  TrelkWarning, stacklevel=4)


def _sweep_here(graph: Graph, counts: List[int], boundary: Any, optimise: Optimise, keep: Any,
                threads: Optional[int], progress: ProgressArg, workers: Optional[int],
                errors: str) -> List[Optional[Dict[str, Any]]]:
    cpus = os.cpu_count() or 1
    workers = workers or max(1, min(len(counts), cpus))
    run_threads = threads if threads is not None else max(1, cpus // workers)
    stop = _trelk.StopFlag()
    rows: List[Optional[Dict[str, Any]]] = [None] * len(counts)
    with count_bar(progress, len(counts), "sweep") as done, \
            concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        futures = {pool.submit(run_placement, graph, n, boundary, optimise, keep, run_threads, None, stop,
                               None, False): i for i, n in enumerate(counts)}
        pending = set(futures)
        collected = set()

        def collect(finished: Iterable[Any], interrupted: bool) -> None:
            for future in finished:
                i = futures[future]
                collected.add(future)
                if future.cancelled():
                    continue
                error = future.exception()
                if error is None:
                    placement = future.result()
                    rows[i] = sweep_row(placement)
                    warn_all([f"{counts[i]} sensors: {w}" for w in rows[i]["warnings"]], stacklevel=5)
                elif isinstance(error, KeyboardInterrupt):
                    if not interrupted:
                        raise error
                else:
                    rows[i] = _count_failed(counts, i, error, errors)
                done(counts[i])

        try:
            while pending:
                finished, pending = concurrent.futures.wait(pending, timeout=0.25,
                                                            return_when=concurrent.futures.FIRST_COMPLETED)
                collect(finished, False)
        except KeyboardInterrupt:
            # The first Ctrl-C: the running counts end at their next check (an
            # optimiser keeps its best placement); the finished rows are the answer.
            stop.set()
            for future in pending:
                future.cancel()
            concurrent.futures.wait(pending)  # a second Ctrl-C here ends the sweep
            collect([future for future in futures if future not in collected], True)
            _interrupted(rows, counts)
        except BaseException:
            stop.set()
            for future in pending:
                future.cancel()
            concurrent.futures.wait(pending)
            raise
    return rows


def _sweep_on_cluster(client: Any, graph: Any, counts: List[int], boundary: Any, optimise: Optimise, keep: Any,
                      threads: Optional[int], progress: ProgressArg,
                      errors: str) -> List[Optional[Dict[str, Any]]]:
    from distributed import as_completed

    if isinstance(graph, Graph):
        # The graph travels to every worker once; each task refers to it.
        graph = client.scatter(graph, broadcast=True, hash=False)
    if boundary is not None and not is_path(boundary):
        boundary = location_points(boundary, "boundary")
    if keep is not None and not is_path(keep):
        keep = location_points(keep, "keep")
    tag = uuid.uuid4().hex
    futures = [client.submit(sweep_task, graph, n, boundary, optimise, keep, threads, errors, pure=False,
                             key=f"trelk-sweep-{tag}-{i}") for i, n in enumerate(counts)]
    index = {future.key: i for i, future in enumerate(futures)}
    rows: List[Optional[Dict[str, Any]]] = [None] * len(counts)
    try:
        with count_bar(progress, len(counts), "sweep") as done:
            for future in as_completed(futures):
                i = index[future.key]
                rows[i] = future.result()
                if rows[i]["error"] is not None:
                    warnings.warn(f"{counts[i]} sensors: {rows[i]['error']}", TrelkWarning, stacklevel=3)
                warn_all([f"{counts[i]} sensors: {w}" for w in rows[i]["warnings"]], stacklevel=4)
                done(counts[i])
    except KeyboardInterrupt:
        client.cancel(futures)
        _interrupted(rows, counts)
    except BaseException:
        client.cancel(futures)
        raise
    return rows


def _checked_counts(generators: Iterable[int], source_points: Optional[int]) -> List[int]:
    """The counts as a list. A range is checked from its ends before any
    count is listed, as the command line checks a sweep's range: a largest
    count the graph cannot take is refused at once (InputError), so that
    range(2, 10**9) costs nothing. A list's counts are each placed, and a
    count that does not fit fails on its own row."""
    if isinstance(generators, range) and source_points is not None and len(generators) > 0:
        _trelk.require_count_fits(max(generators[0], generators[-1]), source_points)
    counts = []
    for n in generators:
        if isinstance(n, bool):
            raise TypeError("generators must hold whole numbers, not bools")
        counts.append(operator.index(n))
    return counts


def sweep(graph: Union[Graph, PathLike], generators: Iterable[int], boundary: Optional[Locations] = None,
          optimise: Optimise = None, keep: Optional[Locations] = None, client: Any = None,
          progress: ProgressArg = None, threads: Optional[int] = None, workers: Optional[int] = None,
          errors: str = "warn", crs: Any = None, tolerance: Optional[float] = None):
    """Places every count of ``generators`` on the graph, read once.

    Parameters
    ----------
    graph : a trelk.Graph, or a path (read once; on a cluster, by each worker).
    generators : the counts, a range or a list.
    boundary, optimise, keep : as for trelk.place (the same default: the
        optimiser under the interactive budgets); positions in the graph's
        coordinates or a GeoDataFrame's snap to the graph's points once.
    crs, tolerance : as for trelk.place.
    client : a dask.distributed Client: each count is a task on its cluster
        (a Graph is scattered to every worker once; a path must be reachable from them).
    progress : True for a bar over the counts, or a function taking (stage, percent).
    threads : threads per count; workers : counts at a time on this machine.
    errors : "warn" (default): a count that fails gets its message in the
        ``error`` column, NaN figures, and a TrelkWarning; the others go on.
        "raise": the first failure is raised and the other counts stop.

    Returns
    -------
    pandas.DataFrame, one row per count in the order given, with the columns
    SWEEP_COLUMNS. ``locations`` is written as "x y;x y;..." by to_csv
    (a cell's ``.points`` gives the array); ``warnings`` lists each row's
    warnings, which are also raised as TrelkWarning. The first Ctrl-C returns
    the rows finished so far (a count in the optimiser with its best
    placement so far), with a TrelkWarning; a second one raises KeyboardInterrupt.

    Raises
    ------
    InputError and the rest, with errors="raise"; TypeError, ValueError for
    arguments of the wrong kind, naming the argument.
    """
    import pandas as pd

    if errors not in ("warn", "raise"):
        raise ValueError(f"errors must be 'warn' or 'raise', not {errors!r}")
    if isinstance(generators, (str, bytes)):
        raise TypeError("generators must be a range or a list of whole numbers, not text")
    progress = checked_progress(progress)
    thread_count(threads)
    if workers is not None and (isinstance(workers, bool) or operator.index(workers) < 1):
        raise ValueError(f"workers must be a whole number of at least 1, not {workers!r}")
    if is_path(graph):
        graph = checked_path(graph, "graph")
    elif not isinstance(graph, Graph):
        raise TypeError(f"graph must be a trelk.Graph or a path, not {type(graph).__name__}")
    if client is None and not isinstance(graph, Graph):
        graph = Graph.read(graph, threads=threads)
    counts = _checked_counts(generators, graph.source_points if isinstance(graph, Graph) else None)
    if isinstance(graph, Graph):
        # Positions snap to the graph's points once, for every count.
        boundary = graph_positions(boundary, graph, "boundary", crs, tolerance, depth=1)
        keep = graph_positions(keep, graph, "keep", crs, tolerance, depth=1)
    elif crs is not None or tolerance is not None:
        raise ValueError("crs and tolerance need the graph here: give a trelk.Graph, not a path, with client=")
    if client is None:
        rows = _sweep_here(graph, counts, boundary, optimise, keep, threads, progress, workers, errors)
    else:
        rows = _sweep_on_cluster(checked_client(client), graph, counts, boundary, optimise, keep, threads, progress,
                                 errors)
    return pd.DataFrame([row for row in rows if row is not None], columns=SWEEP_COLUMNS)
