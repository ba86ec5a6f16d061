"""One placement on a graph: the run, its figures, its files and its map."""

import dataclasses
import html
import operator
import os

import numpy as np

from . import _trelk
from ._graph import Graph, coordinate_columns, thread_count
from ._progress import reporter


@dataclasses.dataclass(frozen=True)
class Optimisation:
    """What the optimiser found: the search's own answer (``literal``, a dict
    of maximum_overlap, mean_overlap, locations and the warnings about it),
    whether the search's placement was one the optimiser could start from
    (only then is the optimised one never worse) and why not, the proven lower
    bound on the largest overlap, whether that largest overlap is proven
    optimal, what stopped the proof ("proof", "work budget", "time limit" or
    "interrupted") and the seconds it took."""

    literal: dict
    literal_comparable: bool
    literal_incomparable_reason: object
    lower_bound: float
    proven_optimal: bool
    stopped_by: str
    seconds: float


def _locations(given, what):
    """A path, or (M, 2) points checked like graph coordinates; (path, points)."""
    if given is None:
        return None, None
    if isinstance(given, (str, bytes, os.PathLike)):
        return os.fsdecode(given), None
    points = np.asarray(given)
    if points.ndim != 2 or points.shape[1] != 2:
        raise ValueError(f"{what} must be a path or an (M, 2) array of x, y, not of shape {points.shape}")
    xs, ys = coordinate_columns([points[:, 0], points[:, 1]], ["x", "y"], f"{what} array")
    return None, np.stack([xs, ys], axis=1)


def _optimise_seconds(optimise):
    if optimise is None or optimise is False:
        return None
    if optimise is True:
        return 60.0
    seconds = float(optimise)
    if not seconds > 0:
        raise ValueError(f"optimise takes a number of seconds above 0, not {optimise!r}")
    return seconds


def run_placement(graph, generators, boundary, optimise, keep, threads, progress, stop):
    """The one road of place() and of every count of a sweep."""
    if isinstance(graph, (str, os.PathLike)):
        graph = Graph.read(graph, threads=threads)
    if not isinstance(graph, Graph):
        raise TypeError(f"graph must be a trelk.Graph or a path, not {type(graph).__name__}")
    count = operator.index(generators)
    boundary_path, boundary_points = _locations(boundary, "boundary")
    keep_path, kept_points = _locations(keep, "keep")
    seconds = _optimise_seconds(optimise)
    if keep is not None and seconds is None:
        raise ValueError("keep needs optimise, as --keep needs --optimise")
    with reporter(progress, f"placing {count} sensors") as report:
        record = _trelk.place(graph._native, count, boundary_path, boundary_points, keep_path, kept_points, seconds,
                              thread_count(threads), stop, report)
    return Placement(record, graph, boundary)


def place(graph, generators, boundary=None, optimise=None, keep=None, threads=None, progress=None):
    """Places ``generators`` sensors on the graph, as the command line does.

    graph: a trelk.Graph (or a path, read first). boundary: a path or an
    (M, 2) array of candidate locations. optimise: after the search, look for
    a better placement for at most this many seconds (True: 60). keep: with
    optimise, a path or an (M, 2) array of locations the placement must hold.
    threads: for preparing the run (default: every core). progress: True for
    a progress bar, or a function taking (stage, percent).

    The call releases the GIL; Ctrl-C ends it within a fraction of a second
    with KeyboardInterrupt. Input the run cannot work with raises
    trelk.InputError with the command line's message.
    """
    return run_placement(graph, generators, boundary, optimise, keep, threads, progress, _trelk.StopFlag())


def _sensor_id(i):
    return f"{i + 1:03d}"


def _locations_json(locations):
    return [{"id": _sensor_id(i), "x": int(x), "y": int(y)} for i, (x, y) in enumerate(locations)]


class Placement:
    """A placement and everything the command line reports about it.

    The figures and locations are the optimised ones when optimise was given
    (the search's own are in ``optimisation.literal``).
    """

    def __init__(self, record, graph, boundary):
        self._record = record
        self._graph = graph
        self._boundary = boundary
        self._files = {"results": None, "ldm": None, "qem": None, "map": None}
        optimisation = record.optimisation
        self.optimisation = None if optimisation is None else Optimisation(**optimisation)

    generators = property(lambda self: self._record.generators, doc="N, the number of sensors")
    source_points = property(lambda self: self._record.source_points, doc="P, the graph's source points")
    neighbourhood_size = property(lambda self: self._record.neighbourhood_size,
                                  doc="K = floor((P - N) / N), the divisor of every overlap")
    maximum_overlap = property(lambda self: self._record.maximum_overlap, doc="the largest pairwise overlap")
    mean_overlap = property(lambda self: self._record.mean_overlap, doc="the mean pairwise overlap")
    processing_time_ms = property(lambda self: self._record.processing_time_ms,
                                  doc="the summary's processing time: from the call's start to the search's end")
    seconds = property(lambda self: self._record.seconds, doc="wall time of the whole call")
    locations = property(lambda self: self._record.locations, doc="(N, 2) integer array of x, y, in sensor order")
    overlap_counts = property(lambda self: self._record.overlap_counts,
                              doc="(N, N): points both sensors cover; the diagonal holds each sensor's coverage size")
    ldm = property(lambda self: self._record.ldm, doc="(N, N) linear distances, as config.ldm holds them")
    qem = property(lambda self: self._record.qem, doc="(N, N) qem distances, as config.qem holds them")
    @property
    def warnings(self):
        """The command line's warnings about the input and this placement,
        without 'Warning: '; with optimise, those about the search's own
        placement are in ``optimisation.literal["warnings"]``."""
        about_search = [] if self.optimisation is None else self.optimisation.literal["warnings"]
        return [w for w in self._record.warnings if w not in about_search]
    graph = property(lambda self: self._graph)

    def to_dict(self):
        """The command line's JSON report (--json) as a dict, with the same keys."""
        boundary = self._boundary
        if boundary is not None and not isinstance(boundary, (str, bytes, os.PathLike)):
            boundary = np.asarray(boundary).tolist()
        elif boundary is not None:
            boundary = os.fsdecode(boundary)
        report = {
            "version": _trelk.version,
            "generators": self.generators,
            "graph": self._graph.path,
            "boundary": boundary,
            "source_points": self.source_points,
            "neighbourhood_size": self.neighbourhood_size,
            "maximum_overlap": self.maximum_overlap,
            "mean_overlap": self.mean_overlap,
            "processing_time_ms": self.processing_time_ms,
            "locations": _locations_json(self.locations),
            "warnings": self.warnings,
            "files": dict(self._files),
        }
        if self.optimisation is not None:
            o = self.optimisation
            report["optimisation"] = {
                "literal": {
                    "maximum_overlap": o.literal["maximum_overlap"],
                    "mean_overlap": o.literal["mean_overlap"],
                    "locations": _locations_json(o.literal["locations"]),
                    "warnings": list(o.literal["warnings"]),
                },
                "literal_comparable": o.literal_comparable,
                "literal_incomparable_reason": o.literal_incomparable_reason,
                "lower_bound": o.lower_bound,
                "proven_optimal": o.proven_optimal,
                "stopped_by": o.stopped_by,
                "seconds": o.seconds,
            }
        report["exit_status"] = 0
        return report

    def write(self, directory="."):
        """Writes results.txt, config.ldm and config.qem into directory
        (created when missing), byte for byte as the command line writes them.
        Returns the three paths; raises OSError when a file cannot be written."""
        directory = os.fsdecode(directory)
        os.makedirs(directory, exist_ok=True)
        self._record.write(directory)
        join = lambda name: name if directory == "" else (  # noqa: E731
            directory + name if directory.endswith("/") else directory + "/" + name)
        self._files.update(results=join("results.txt"), ldm=join("config.ldm"), qem=join("config.qem"))
        return [self._files["results"], self._files["ldm"], self._files["qem"]]

    def svg(self):
        """The command line's SVG map (--map) of this placement, as text."""
        return self._record.svg()

    def write_map(self, path):
        """Writes the SVG map to path."""
        with open(path, "w", encoding="utf-8") as out:
            out.write(self.svg())
        self._files["map"] = os.fsdecode(path)

    def plot(self, ax=None):
        """Draws what the SVG map shows with matplotlib; returns the axes."""
        from ._plot import plot_placement

        return plot_placement(self, ax)

    def _repr_svg_(self):
        return self.svg()

    def _repr_html_(self):
        rows = "".join(
            f"<tr><th style='text-align:left'>{html.escape(label)}</th><td>{html.escape(str(value))}</td></tr>"
            for label, value in [
                ("sensors", self.generators),
                ("maximum pairwise overlap", f"{self.maximum_overlap:.6g}"),
                ("mean pairwise overlap (reject if >= 0.25)", f"{self.mean_overlap:.6g}"),
                ("neighbourhood size K", self.neighbourhood_size),
                ("locations", ", ".join(f"({x}, {y})" for x, y in self.locations)),
            ])
        warnings = "".join(f"<p>Warning: {html.escape(w)}</p>" for w in self.warnings)
        svg = self.svg()
        svg = svg[svg.index("<svg"):]
        return f"<div><table>{rows}</table>{warnings}<div style='max-width:700px'>{svg}</div></div>"

    def __repr__(self):
        return (f"<trelk.Placement of {self.generators} sensors: maximum overlap {self.maximum_overlap:.6g}, "
                f"mean {self.mean_overlap:.6g}>")
