"""One placement on a graph: the run, its figures, its files and its map."""

import dataclasses
import html
import json
import operator
import os
import pickle
import zlib
from typing import Any, Dict, List, Optional, Tuple, Union

import numpy as np

from . import _trelk
from ._checks import PathLike, checked_client, checked_path, checked_progress, is_path, thread_count
from ._errors import python_errors
from ._graph import Graph, coordinate_columns, normal_name, warn_all
from ._progress import ProgressArg, reporter

# Locations as a path (a header line, then x,y lines), an (M, 2) array of
# x, y, or a DataFrame with x and y columns.
Locations = Union[PathLike, np.ndarray, "Any"]
Optimise = Union[None, bool, float]

# What place() does when optimise is not given: the optimiser under work
# budgets sized for interactive use, capped at this many seconds.
DEFAULT_TIME_CAP = 60.0


@dataclasses.dataclass(frozen=True)
class Optimisation:
    """What the optimiser found: the search's own answer (``literal``, a dict
    of maximum_overlap, mean_overlap, locations and the warnings about it),
    whether the search's placement was one the optimiser could start from
    (only then is the optimised one never worse) and why not, the proven lower
    bound on the largest overlap, whether that largest overlap is proven
    optimal, what stopped the proof ("proof", "work budget", "time limit" or
    "interrupted"), the seconds it took, whether the mean overlap is proven
    the smallest of the placements within that largest overlap and the proven
    lower bound on their mean overlap (``mean_lower_bound``: the mean overlap
    itself when proven; 0.0 in placements pickled before it). When the
    search would have taken longer than the optimiser may, it is left out:
    then ``literal`` holds no locations and None for its overlaps, and
    ``literal_incomparable_reason`` and a TrelkWarning say so."""

    literal: dict
    literal_comparable: bool
    literal_incomparable_reason: Optional[str]
    lower_bound: float
    proven_optimal: bool
    stopped_by: str
    seconds: float
    sum_proven_optimal: bool
    mean_lower_bound: float

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Optimisation):
            return NotImplemented
        mine, theirs = dict(self.literal), dict(other.literal)
        same_locations = np.array_equal(mine.pop("locations"), theirs.pop("locations"))
        return (same_locations and mine == theirs
                and (self.literal_comparable, self.literal_incomparable_reason, self.lower_bound,
                     self.proven_optimal, self.stopped_by, self.seconds, self.sum_proven_optimal,
                     self.mean_lower_bound)
                == (other.literal_comparable, other.literal_incomparable_reason, other.lower_bound,
                    other.proven_optimal, other.stopped_by, other.seconds, other.sum_proven_optimal,
                    other.mean_lower_bound))


def location_points(given: Any, what: str) -> Optional[np.ndarray]:
    """(M, 2) int64 points of x, y from an array or a DataFrame (its x and y
    columns by name first; two columns of other names by position), checked
    like graph coordinates."""
    if hasattr(given, "columns") and hasattr(given, "iloc"):
        names = {normal_name(name): name for name in given.columns}
        if "x" in names and "y" in names:
            columns = [given[names["x"]], given[names["y"]]]
        elif given.shape[1] == 2:
            columns = [given.iloc[:, 0], given.iloc[:, 1]]
        else:
            raise ValueError(f"{what} must have columns x and y, not {list(given.columns)}")
        xs, ys = coordinate_columns(columns, ["x", "y"], f"{what} frame")
        return np.stack([xs, ys], axis=1)
    points = np.asarray(given)
    if points.ndim == 2 and points.shape[0] == 0:
        points = points.reshape(0, 2)
    if points.ndim != 2 or points.shape[1] != 2:
        raise ValueError(f"{what} must be a path, a DataFrame with x, y or an (M, 2) array of x, y, "
                         f"not of shape {points.shape}")
    xs, ys = coordinate_columns([points[:, 0], points[:, 1]], ["x", "y"], f"{what} array")
    return np.stack([xs, ys], axis=1)


def _locations(given: Any, what: str) -> Tuple[Optional[str], Optional[np.ndarray]]:
    """A path, or points; (path, points)."""
    if given is None:
        return None, None
    if is_path(given):
        return checked_path(given, what), None
    return None, location_points(given, what)


def graph_positions(given: Any, graph: Graph, what: str, crs: Any, tolerance: Optional[float],
                    depth: int = 2, moved_warnings: Optional[List[str]] = None) -> Any:
    """None, a path, or the positions as points of the graph (snapped_positions);
    depth: the calls between the user's and this one, for the warning's line.
    With moved_warnings, the warning about positions that moved is added to
    it instead of given."""
    if given is None or is_path(given):
        return given
    from ._positions import snapped_positions

    return snapped_positions(given, graph, what, crs, tolerance, stacklevel=4 + depth, moved_warnings=moved_warnings)


def _optimise_mode(optimise: Optimise) -> Tuple[Optional[float], bool]:
    """(seconds or None for no optimiser, whether the interactive budgets apply)."""
    if optimise is None:
        return DEFAULT_TIME_CAP, True
    if optimise is False:
        return None, False
    if optimise is True:
        return 60.0, False
    if not isinstance(optimise, (int, float)) and not hasattr(optimise, "__float__"):
        raise TypeError(f"optimise must be None, True, False or a number of seconds, not {optimise!r}")
    # The core checks the range (above 0, at most 1e9), as it does --optimise=SECONDS.
    return float(optimise), False


def _graph_of(graph: Any, threads: Optional[int]) -> Graph:
    if is_path(graph):
        graph = Graph.read(graph, threads=threads)
    if not isinstance(graph, Graph):
        raise TypeError(f"graph must be a trelk.Graph or a path, not {type(graph).__name__}")
    return graph


def checked_count(generators: Any) -> int:
    """The count of sensors as an int; anything else raises TypeError naming generators."""
    if isinstance(generators, bool):
        raise TypeError("generators must be a whole number, not a bool")
    try:
        return operator.index(generators)
    except TypeError:
        raise TypeError(f"generators must be a whole number (the count of sensors), not {generators!r}") from None


def run_placement(graph: Any, generators: int, boundary: Any, optimise: Optimise, keep: Any,
                  threads: Optional[int], progress: ProgressArg, stop: Any, evaluated: Any = None,
                  warn: bool = True, client: Any = None, crs: Any = None,
                  tolerance: Optional[float] = None, input_warnings: Optional[List[str]] = None) -> "Placement":
    """The one road of place(), evaluate() and every count of a sweep.
    input_warnings: those found before (positions that moved), which become
    the placement's first warnings."""
    graph = _graph_of(graph, threads)
    count = checked_count(generators)
    # Positions that moved are the placement's warnings too, as on the command line.
    moved = list(input_warnings or [])
    boundary = graph_positions(boundary, graph, "boundary", crs, tolerance, moved_warnings=moved)
    keep = graph_positions(keep, graph, "keep", crs, tolerance, moved_warnings=moved)
    boundary_path, boundary_points = _locations(boundary, "boundary")
    keep_path, kept_points = _locations(keep, "keep")
    seconds, interactive = _optimise_mode(optimise) if evaluated is None else (None, False)
    threads = thread_count(threads)
    progress = checked_progress(progress)
    # The placement request, as the core takes it (and checks it: the same
    # rules and messages as the command line's); a cluster's workers get it too.
    request = dict(generators=count, boundary_path=boundary_path, boundary_points=boundary_points,
                   keep_path=keep_path, kept_points=kept_points, optimise_seconds=seconds,
                   interactive_budget=interactive, evaluated=evaluated, threads=threads, input_warnings=moved)
    runner = None
    if client is not None:
        checked_client(client)
        if seconds is None:
            raise ValueError("client runs the optimiser's proof on a cluster, so it needs the optimiser: leave "
                             "optimise at its default or give seconds")
        from ._proof import ClusterRunner

        runner = ClusterRunner(client, graph, request)
        runner.warm()
    with python_errors(boundary_path, keep_path), reporter(progress, f"placing {count} sensors") as report:
        try:
            record = _trelk.place(graph._native, stop, report, runner, **request)
        except Exception as error:
            # The cluster's proof failed: the optimiser's best placement so far goes with the error.
            best = error.__dict__.pop("_best_record", None)
            if best is not None:
                error.placement = Placement(best, graph, boundary, keep)
            raise
    placement = Placement(record, graph, boundary, keep)
    if warn:
        warn_all(placement.placement_warnings, stacklevel=4)
    return placement


def place(graph: Union[Graph, PathLike], generators: int, boundary: Optional[Locations] = None,
          optimise: Optimise = None, keep: Optional[Locations] = None, threads: Optional[int] = None,
          progress: ProgressArg = None, client: Any = None, crs: Any = None,
          tolerance: Optional[float] = None) -> "Placement":
    """Places ``generators`` sensors on the graph.

    Parameters
    ----------
    graph : a trelk.Graph, or a path (read first).
    generators : N, at least 2 and at most half the graph's source points.
    boundary : the candidate locations: a path, an (M, 2) array of x, y, a
        DataFrame with x, y (or lon, lat), or a GeoDataFrame or GeoSeries of
        points in any coordinate system. Positions that are not whole numbers
        in the graph's coordinates snap to the graph's nearest point (see crs).
    optimise : None (the default): the optimiser under work budgets sized for
        interactive use (a few seconds at 2,500 points), so that the placement
        keeps the boundary and the kept locations, puts no two sensors at one
        location and is never worse than the search's own placement when that
        one is comparable. False: the search's placement, exactly the command
        line's default. A number: the optimiser with the command line's budgets
        for at most that many seconds (True: 60), as --optimise=SECONDS (beyond
        60 s the budgets grow in proportion, as there).
    keep : locations the placement must hold (given as boundary is); needs the optimiser.
    threads : threads for preparing the run (default: every core), 1 to 256.
    progress : True for a progress bar, or a function taking (stage, percent).
    client : a dask.distributed Client: the optimiser's exact proof runs the
        root branches of its deciding searches as tasks on the cluster's
        workers (the graph and the request travel to each worker once, and
        each worker rebuilds the problem once); the rest of the run stays
        here. The placement, bound and ``stopped_by`` are those without a
        client. Needs the optimiser (a ValueError otherwise); boundary and
        keep paths must be readable from the workers.
    crs : the coordinate system of the arrays and DataFrames among boundary
        and keep (WKT, "EPSG:nnnn" or a pyproj CRS), such as "EPSG:4326" for
        columns of longitude and latitude; they are transformed into the
        graph's (needs pyproj: pip install 'trelk[geo]'). A GeoDataFrame or
        GeoSeries brings its own. None: the graph's coordinates.
    tolerance : how far a position may lie from the graph's nearest point, to
        which it snaps, in the graph's coordinates (default: one grid step,
        the smallest spacing between the graph's points). A TrelkWarning
        names the largest distance moved; a position farther away raises
        InputError naming it. Whole-number positions given in the graph's
        coordinates are taken as they are.

    Returns
    -------
    Placement. Its warnings (the command line's, about the placement) are
    raised once each as trelk.TrelkWarning and kept in ``warnings``.

    Raises
    ------
    InputError : input the run cannot work with, with the command line's message,
        its options named as these arguments ("keep needs the optimiser: ...");
        a boundary or keep file that is not there is a MissingFileError (also
        a FileNotFoundError).
    TypeError, ValueError : arguments of the wrong kind or value, naming the argument.
    KeyboardInterrupt : Ctrl-C, except a first Ctrl-C while the optimiser
        runs: that returns its best placement so far, with
        ``optimisation.stopped_by == "interrupted"`` and a TrelkWarning.
    RuntimeError : with client, the proof on the cluster failed (a closed
        client, lost workers or scheduler, a failed task): within seconds,
        naming the cause; its ``placement`` is the best placement so far.
    """
    return run_placement(graph, generators, boundary, optimise, keep, threads, progress, _trelk.StopFlag(),
                         client=client, crs=crs, tolerance=tolerance)


def evaluate(graph: Union[Graph, PathLike], locations: Any, boundary: Optional[Locations] = None,
             threads: Optional[int] = None, progress: ProgressArg = None, crs: Any = None,
             tolerance: Optional[float] = None) -> "Placement":
    """Scores a given layout: a hand-made one, one already installed, a colleague's.

    Parameters
    ----------
    graph : a trelk.Graph, or a path (read first).
    locations : the sensors, in sensor order: an (N, 2) array of x, y, a
        DataFrame with x, y (or lon, lat), a GeoDataFrame or GeoSeries of
        points in any coordinate system, or a Placement (its locations). N is
        their number. Positions snap to the graph's nearest points as
        place() describes for boundary.
    boundary : as for place(): sensors off it are warned about.
    threads, progress, crs, tolerance : as for place().

    Returns
    -------
    Placement with the figures, matrices, coverage, map and warnings a run
    ending on these locations would give (sensors sharing a location and
    sensors off the boundary are warned about, not refused).

    Raises
    ------
    InputError : a location that is no source point of the graph (it covers
        nothing), a position farther than tolerance from the graph's points,
        fewer than 2 locations, more than the graph can take.
    """
    if isinstance(locations, Placement):
        locations = locations.locations
    graph = _graph_of(graph, threads)
    moved: List[str] = []
    points = graph_positions(locations, graph, "locations", crs, tolerance, depth=1, moved_warnings=moved)
    if points is None or is_path(points):
        raise TypeError("locations must be an (N, 2) array of x, y, a DataFrame, a GeoDataFrame or GeoSeries of "
                        f"points, or a Placement, not {type(locations).__name__}")
    return run_placement(graph, len(points), boundary, False, None, threads, progress, _trelk.StopFlag(),
                         evaluated=points, crs=crs, tolerance=tolerance, input_warnings=moved)


def _path_or_none(value: Any) -> Optional[str]:
    return os.fsdecode(os.fspath(value)) if is_path(value) else None


class Placement:
    """A placement and everything the command line reports about it.

    The figures and locations are the optimised ones when the optimiser ran
    (the search's own are in ``optimisation.literal``). A Placement pickles
    and copies (with its graph) and compares equal to its copies.
    """

    def __init__(self, record: Any, graph: Graph, boundary: Any, keep: Any = None) -> None:
        self._record = record
        self._graph = graph
        self._boundary = boundary
        self._keep = keep
        self._files: Dict[str, Optional[str]] = {"results": None, "ldm": None, "qem": None, "map": None}
        optimisation = record.optimisation
        self.optimisation: Optional[Optimisation] = None if optimisation is None else Optimisation(**optimisation)

    @property
    def generators(self) -> int:
        """N, the number of sensors."""
        return self._record.generators

    @property
    def source_points(self) -> int:
        """P, the graph's source points."""
        return self._record.source_points

    @property
    def neighbourhood_size(self) -> int:
        """K = floor((P - N) / N), the divisor of every overlap."""
        return self._record.neighbourhood_size

    @property
    def maximum_overlap(self) -> float:
        """The largest pairwise overlap."""
        return self._record.maximum_overlap

    @property
    def mean_overlap(self) -> float:
        """The mean pairwise overlap."""
        return self._record.mean_overlap

    @property
    def processing_time_ms(self) -> int:
        """The summary's processing time: from the call's start to the search's end."""
        return self._record.processing_time_ms

    @property
    def seconds(self) -> float:
        """Wall time of the whole call."""
        return self._record.seconds

    @property
    def locations(self) -> np.ndarray:
        """(N, 2) integer array of x, y, in sensor order."""
        return self._record.locations

    @property
    def overlap_counts(self) -> np.ndarray:
        """(N, N): points both sensors cover; the diagonal holds each sensor's coverage size."""
        return self._record.overlap_counts

    @property
    def ldm(self) -> np.ndarray:
        """(N, N) linear distances, as config.ldm holds them."""
        return self._record.ldm

    @property
    def qem(self) -> np.ndarray:
        """(N, N) qem distances, as config.qem holds them."""
        return self._record.qem

    @property
    def covered_points(self) -> int:
        """The points in the union of the sensors' coverage neighbourhoods."""
        return self._record.covered_points

    @property
    def graph(self) -> Graph:
        """The Graph the placement was made on."""
        return self._graph

    @property
    def covered_fraction(self) -> float:
        """covered_points over every point of the graph (sources and targets)."""
        total = self._record.graph_points
        return self.covered_points / total if total else 0.0

    @property
    def warnings(self) -> List[str]:
        """The command line's warnings about the input and this placement,
        without 'Warning: '; with the optimiser, those about the search's own
        placement are in ``optimisation.literal["warnings"]``."""
        about_search = [] if self.optimisation is None else self.optimisation.literal["warnings"]
        return [w for w in self._record.warnings if w not in about_search]

    @property
    def placement_warnings(self) -> List[str]:
        """The warnings of this call: ``warnings`` without the graph's own."""
        graph_warnings = set(self._graph.warnings)
        return [w for w in self.warnings if w not in graph_warnings]

    def heights(self) -> Optional[np.ndarray]:
        """For a graph made by Graph.from_dem: each sensor's height in metres,
        read from the graph's relief at its location (NaN where the model
        holds no data); None for other graphs."""
        relief = self._graph._relief
        if relief is None:
            return None
        cells, (min_x, min_y, max_x, max_y) = relief
        cells = np.asarray(cells, dtype=np.float64)
        rows, columns = cells.shape
        x = self.locations[:, 0].astype(np.float64)
        y = self.locations[:, 1].astype(np.float64)
        column = np.floor((x - min_x) / (max_x - min_x) * columns).astype(np.int64)
        row = np.floor((max_y - y) / (max_y - min_y) * rows).astype(np.int64)
        inside = (column >= 0) & (column < columns) & (row >= 0) & (row < rows)
        heights = np.full(len(x), np.nan)
        heights[inside] = cells[row[inside], column[inside]]
        return heights

    def _lon_lat(self) -> Optional[np.ndarray]:
        """(N, 2) WGS 84 longitude and latitude of the sensors, as to_geojson() gives them; None without a crs."""
        if self.crs is None:
            return None
        features = json.loads(self._record.geojson(self.crs))["features"]
        return np.array([feature["geometry"]["coordinates"][:2] for feature in features],
                        dtype=np.float64).reshape(-1, 2)

    def to_frame(self):
        """One row per sensor: id ("001", ...), x, y, covered_points (its
        coverage neighbourhood's size) and largest_overlap (its largest
        pairwise overlap with another sensor; 0 with a single sensor); when
        the graph has a coordinate system, longitude and latitude (WGS 84, as
        to_geojson() gives them); for a graph made by Graph.from_dem, height
        (metres, from the graph's relief)."""
        import pandas as pd

        counts = np.asarray(self.overlap_counts, dtype=np.float64)
        n = len(counts)
        off = counts.copy()
        np.fill_diagonal(off, -np.inf)
        largest = off.max(axis=1) / self.neighbourhood_size if n > 1 else np.zeros(n)
        locations = self.locations
        frame = pd.DataFrame({
            "id": _trelk.sensor_ids(n),
            "x": locations[:, 0],
            "y": locations[:, 1],
            "covered_points": np.diag(self.overlap_counts).astype(np.int64),
            "largest_overlap": largest,
        })
        lon_lat = self._lon_lat()
        if lon_lat is not None:
            frame["longitude"] = lon_lat[:, 0]
            frame["latitude"] = lon_lat[:, 1]
        heights = self.heights()
        if heights is not None:
            frame["height"] = heights
        return frame

    def to_dict(self) -> Dict[str, Any]:
        """The command line's JSON report (--json) as a dict, with the same
        keys, rendered by the same code; ``graph`` is the graph's path (None
        for one built in memory), ``boundary`` the boundary's path or its
        points as a list, ``files`` the files this placement wrote."""
        boundary = self._boundary
        if boundary is not None and not is_path(boundary):
            boundary = location_points(boundary, "boundary").tolist()
        elif boundary is not None:
            boundary = os.fsdecode(boundary)
        report = json.loads(self._record.report_json(boundary if isinstance(boundary, str) else None))
        report["graph"] = self._graph.path
        report["boundary"] = boundary
        report["files"] = dict(self._files)
        report["exit_status"] = 0
        return report

    @property
    def crs(self) -> Optional[str]:
        """The coordinate system of the locations: its graph's (WKT or "EPSG:nnnn"), or None."""
        return self._graph.crs

    def to_geojson(self) -> Dict[str, Any]:
        """The sensors as an RFC 7946 FeatureCollection (a dict), as trelk
        --geojson writes it: one Point per sensor in WGS 84 longitude and
        latitude, with the properties id, x, y (the map coordinates) and
        covered_points; for a graph made by Graph.from_dem also height
        (metres, from the graph's relief; None where it holds no data).

        Raises
        ------
        ValueError : the graph has no coordinate system (read one with its
            .prj beside it, or give crs to from_arrays / from_dataframe),
            or one the locations cannot be transformed from.
        """
        if self.crs is None:
            raise ValueError("the placement's graph has no coordinate system: read the graph with its .prj file "
                             "beside it, or give crs= to Graph.from_arrays, from_dataframe or from_dem")
        collection = json.loads(self._record.geojson(self.crs))
        heights = self.heights()
        if heights is not None:
            for feature, height in zip(collection["features"], heights):
                feature["properties"]["height"] = None if np.isnan(height) else round(float(height), 2)
        return collection

    def to_geodataframe(self) -> Any:
        """The sensors as a geopandas GeoDataFrame in WGS 84 (EPSG:4326): id,
        x, y, covered_points (height, for a graph made by Graph.from_dem) and
        the point geometry, as in to_geojson().

        Raises
        ------
        ImportError : geopandas is not installed (pip install 'trelk[geo]').
        ValueError : as for to_geojson().
        """
        try:
            import geopandas
        except ImportError as error:
            raise ImportError("Placement.to_geodataframe needs geopandas: pip install 'trelk[geo]'") from error
        features = self.to_geojson()["features"]
        frame = geopandas.GeoDataFrame.from_features(features, crs="EPSG:4326")
        return frame[["id", "x", "y", "covered_points"] + (["height"] if "height" in frame else []) + ["geometry"]]

    def to_file(self, path: PathLike, driver: Optional[str] = None) -> str:
        """Writes the sensors for the field, in the format the path's ending
        names: GPX (.gpx: WGS 84 waypoints named by sensor id, with the
        height as ``ele`` for a graph made by Graph.from_dem; needs nothing
        more), or any vector format GDAL writes through geopandas
        (GeoPackage .gpkg, KML .kml, Shapefile .shp, GeoJSON .geojson, ...;
        ``driver`` names GDAL's driver for another ending), holding the
        columns of to_geodataframe() (in a Shapefile, whose field names
        hold at most 10 characters, covered_points is "covered"). The file (a Shapefile's with its
        companions) is written beside its place and moved there at the end.

        Returns
        -------
        The path.

        Raises
        ------
        ValueError : the graph has no coordinate system, as for to_geojson().
        OutputError : before anything is written, a path that is a folder, a
            pipe, a device or a socket, or an input of this placement or a
            file it wrote.
        ImportError : a format other than GPX without geopandas (pip install 'trelk[geo]').
        OSError : the file could not be written.
        """
        from ._field_files import write_field_file

        path = checked_path(path, "path")
        named = self._inputs() + [("output file", value) for value in self._files.values() if value]
        return write_field_file(self, path, driver, named)

    def _inputs(self) -> List[Tuple[str, str]]:
        """The files this placement was made from, which no output may replace."""
        inputs = []
        for what, value in (("graph file", self._graph.path), ("boundary file", _path_or_none(self._boundary)),
                            ("keep file", _path_or_none(self._keep))):
            if value:
                inputs.append((what, value))
        return inputs

    def write(self, directory: PathLike = ".") -> List[str]:
        """Writes results.txt, config.ldm and config.qem into directory
        (created when missing), byte for byte as the command line writes them.

        The command line's rules hold: each file is written to a temporary
        file beside its place and renamed over it; a link there is replaced,
        never followed; the folder is locked against another run.

        Returns
        -------
        The three paths.

        Raises
        ------
        OutputError : before anything is written, when a path is a folder, a
            pipe, a device or a socket, is an input of this placement (its
            graph, boundary or keep file) or the map it wrote, or another run
            is writing to the folder.
        OSError : a file that could not be written in full.
        ValueError : a path with a NUL character.
        """
        directory = checked_path(directory, "directory")
        created = bool(directory) and not os.path.lexists(directory)
        if directory:
            os.makedirs(directory, exist_ok=True)
        others = [("map", self._files["map"])] if self._files["map"] else []
        try:
            self._record.write(directory, self._inputs(), others)
        except BaseException:
            if created:
                try:
                    os.rmdir(directory)
                except OSError:
                    pass
            raise
        join = lambda name: name if directory == "" else (  # noqa: E731
            directory + name if directory.endswith("/") else directory + "/" + name)
        self._files.update(results=join("results.txt"), ldm=join("config.ldm"), qem=join("config.qem"))
        return [self._files["results"], self._files["ldm"], self._files["qem"]]

    def svg(self, forbidden: Any = None, allowed: Any = None) -> str:
        """The command line's SVG map (--map) of this placement, as text; with
        axes in metres and the system's name when ``crs`` is known, the
        relief shaded under the points for a graph made by Graph.from_dem,
        the boundary's points (the candidates) told apart from the others,
        and the forbidden and allowed polygons.

        Parameters
        ----------
        forbidden, allowed : polygons to draw: a vector file GDAL reads or a
            GeoDataFrame or GeoSeries of polygons, in any coordinate system
            (carried into ``crs``, which must then be known); default: those
            given to Graph.from_dem, if any.
        """
        from ._site import flat, map_polygons

        drawn = map_polygons(self, forbidden, allowed)
        return self._record.svg(self.crs, self._graph._relief, flat(drawn["forbidden"]), flat(drawn["allowed"]))

    def write_map(self, path: PathLike, forbidden: Any = None, allowed: Any = None) -> str:
        """Writes the SVG map to path, with the rules and exceptions of write()
        and the polygons of svg(); returns the path."""
        from ._site import flat, map_polygons

        path = checked_path(path, "path")
        drawn = map_polygons(self, forbidden, allowed)
        others = [("output file", self._files[name]) for name in ("results", "ldm", "qem") if self._files[name]]
        self._record.write_map(path, os.path.dirname(path), self._inputs(), others, self.crs, self._graph._relief,
                               flat(drawn["forbidden"]), flat(drawn["allowed"]))
        self._files["map"] = path
        return path

    def plot(self, ax: Any = None, forbidden: Any = None, allowed: Any = None) -> Any:
        """Draws what the SVG map shows with matplotlib, its legend beside the
        axes and its caption below them; the polygons as for svg(). On a
        figure it makes itself (ax None) everything fits, so a plain
        ``savefig`` keeps the caption; on axes of your own, give their figure
        ``layout="constrained"`` or save with ``bbox_inches="tight"``.
        Returns the axes."""
        from ._plot import plot_placement
        from ._site import map_polygons

        return plot_placement(self, ax, map_polygons(self, forbidden, allowed))

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Placement):
            return NotImplemented
        mine, theirs = self._record, other._record
        return (self.generators == other.generators and self.source_points == other.source_points
                and self.neighbourhood_size == other.neighbourhood_size
                and self.maximum_overlap == other.maximum_overlap and self.mean_overlap == other.mean_overlap
                and self.processing_time_ms == other.processing_time_ms and self.seconds == other.seconds
                and self.covered_points == other.covered_points
                and np.array_equal(self.locations, other.locations)
                and np.array_equal(self.overlap_counts, other.overlap_counts)
                and np.array_equal(self.ldm, other.ldm) and np.array_equal(self.qem, other.qem)
                and self.warnings == other.warnings and self.optimisation == other.optimisation
                and mine.svg() == theirs.svg()
                and self._graph.path == other._graph.path and len(self._graph) == len(other._graph)
                and self._graph.source_points == other._graph.source_points)

    __hash__ = None  # type: ignore[assignment]

    def __getstate__(self) -> Dict[str, Any]:
        # The whole state as one payload with its checksum, so that a damaged
        # pickle is refused instead of loading as another placement.
        payload = pickle.dumps(self.__dict__, protocol=pickle.HIGHEST_PROTOCOL)
        return {"payload": payload, "crc32": zlib.crc32(payload)}

    def __setstate__(self, state: Any) -> None:
        if isinstance(state, dict) and set(state) == {"payload", "crc32"}:
            payload = state["payload"]
            if not isinstance(payload, bytes) or state["crc32"] != zlib.crc32(payload):
                raise ValueError("not the pickled state of a trelk placement: it is damaged, "
                                 "its checksum does not match")
            state = pickle.loads(payload)
        # Otherwise the attributes themselves: a placement pickled before its
        # state carried a checksum.
        if not isinstance(state, dict) or not isinstance(state.get("_record"), _trelk.PlacementRecord):
            raise ValueError("not the pickled state of a trelk placement")
        self.__dict__.update(state)

    def __copy__(self) -> "Placement":
        # The record and the graph never change, so they are shared; the
        # files written are the copy's own from here on.
        other = Placement.__new__(Placement)
        other.__dict__.update(self.__dict__)
        other._files = dict(self._files)
        return other

    def _repr_svg_(self) -> str:
        return self.svg()

    def _repr_html_(self) -> str:
        rows = "".join(
            f"<tr><th style='text-align:left'>{html.escape(label)}</th><td>{html.escape(str(value))}</td></tr>"
            for label, value in [
                ("sensors", self.generators),
                ("maximum pairwise overlap", f"{self.maximum_overlap:.6g}"),
                ("mean pairwise overlap (reject if >= 0.25)", f"{self.mean_overlap:.6g}"),
                ("neighbourhood size K", self.neighbourhood_size),
                ("covered points", f"{self.covered_points} ({self.covered_fraction:.1%})"),
                ("locations", ", ".join(f"({x}, {y})" for x, y in self.locations)),
            ])
        warnings = "".join(f"<p>Warning: {html.escape(w)}</p>" for w in self.warnings)
        svg = self.svg()
        svg = svg[svg.index("<svg"):]
        return f"<div><table>{rows}</table>{warnings}<div style='max-width:700px'>{svg}</div></div>"

    def __repr__(self) -> str:
        return (f"<trelk.Placement of {self.generators} sensors: maximum overlap {self.maximum_overlap:.6g}, "
                f"mean {self.mean_overlap:.6g}>")
