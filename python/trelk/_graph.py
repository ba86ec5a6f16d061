"""Graphs: read from a file or built from arrays, once, to serve any number of placements."""

import math
import os
import warnings
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple

import numpy as np

from . import _trelk
from ._checks import PathLike, checked_client, checked_frame, checked_path, checked_progress, is_path, thread_count
from ._errors import InputError, OutputError, TrelkWarning, python_errors
from ._progress import ProgressArg, reporter

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1
COLUMNS = ("x1", "y1", "x2", "y2", "qem", "linear")

# The names a graph's columns go by: the tool's own files' header, the
# dialogue's header text and the short ones, compared after normalising
# (lower case, spaces and dashes as underscores).
COLUMN_NAMES = {
    "x1": "x1", "y1": "y1", "x2": "x2", "y2": "y2",
    "qem": "qem", "quasimetric_embedding_distance": "qem", "quasimetric_embedding": "qem",
    "linear": "linear", "linear_distance": "linear",
}


def normal_name(name: Any) -> str:
    return str(name).strip().lower().replace(" ", "_").replace("-", "_")


def warn_all(texts: Sequence[str], stacklevel: int = 3) -> None:
    """Each text once, as a TrelkWarning."""
    for text in dict.fromkeys(texts):
        warnings.warn(text, TrelkWarning, stacklevel=stacklevel)


def _real_values(values: Any, name: str) -> np.ndarray:
    """A one-dimensional array of numbers; complex, date, text and object
    arrays raise TypeError naming the argument (their values are no
    coordinates or distances, and converting them would drop or invent parts)."""
    if hasattr(values, "dtype") and hasattr(values, "to_numpy") and not isinstance(values, np.ndarray):
        values = _series_values(values, name)
    array = np.asarray(values)
    if array.ndim != 1:
        raise ValueError(f"{name} must be a one-dimensional array, not of shape {array.shape}")
    if array.dtype.kind not in "biuf":
        raise TypeError(f"{name} must hold real numbers, not {array.dtype} values")
    return array


def _series_values(series: Any, name: str) -> np.ndarray:
    """A pandas column as numbers: the nullable Int64, Float64 and boolean
    columns included; a missing value (pd.NA) becomes NaN, which the checks
    then refuse with its row."""
    import pandas as pd

    dtype = series.dtype
    if isinstance(dtype, pd.api.extensions.ExtensionDtype) and not isinstance(dtype, np.dtype):
        kind = getattr(dtype, "kind", "O")
        if kind in "iub":
            if series.isna().any():
                return series.to_numpy(dtype=np.float64, na_value=np.nan)
            return series.to_numpy(dtype=np.int64)
        if kind == "f":
            return series.to_numpy(dtype=np.float64, na_value=np.nan)
        raise TypeError(f"{name} must hold real numbers, not {dtype} values")
    return series.to_numpy()


def _bad_coordinates(values: np.ndarray) -> Tuple[np.ndarray, Optional[np.ndarray]]:
    """Where a coordinate column holds what no 32-bit whole number is, and why."""
    if values.dtype.kind == "b":
        return np.zeros(values.shape, dtype=bool), None
    if values.dtype.kind in "iu":
        return (values < INT32_MIN) | (values > INT32_MAX), None
    with np.errstate(invalid="ignore"):
        whole = np.isfinite(values) & (values == np.floor(values))
        out = whole & ((values < INT32_MIN) | (values > INT32_MAX))
    return out | ~whole, whole


def coordinate_columns(columns: Sequence[Any], names: Sequence[str], what: str) -> List[np.ndarray]:
    """The columns as 64-bit integers, after checking that every value is a
    32-bit whole number; the first bad value, in row order, raises InputError."""
    first = None
    checked = []
    for name, values in zip(names, columns):
        values = _real_values(values, name)
        bad, whole = _bad_coordinates(values)
        if bad.any():
            row = int(np.argmax(bad))
            if first is None or row < first[0]:
                first = (row, name, values[row], whole is None or bool(whole[row]))
        checked.append(values)
    if first is not None:
        row, name, value, is_whole = first
        if is_whole:
            text = str(int(value))
            reason = "is out of range (expected a whole number from -2147483648 to 2147483647)"
        else:
            text = repr(float(value))
            reason = "is not a whole number (expected a whole number from -2147483648 to 2147483647)"
        raise InputError(f"the {what}, row {row}, column {name}: {text} {reason}.", row=row, column=name)
    return [np.ascontiguousarray(values, dtype=np.int64) for values in checked]


def _infinite_distances_warning(qem: np.ndarray, linear: np.ndarray) -> Optional[str]:
    """What a graph file with these rows warns about its infinite distance fields."""
    infinite = np.stack([np.isinf(qem), np.isinf(linear)], axis=1)
    count = int(infinite.sum())
    if count == 0:
        return None
    row = int(np.argmax(infinite.any(axis=1)))
    column = "qem" if infinite[row, 0] else "linear"
    value = qem[row] if column == "qem" else linear[row]
    one = count == 1
    return (f"{count} distance field{'' if one else 's'} in the arrays {'is' if one else 'are'} infinite, taken as "
            f"an unreachable target{': ' if one else '; the first: '}row {row}, column {column}: {float(value)}")


def checked_crs(crs: Any) -> Optional[str]:
    """A coordinate system as text (WKT, "EPSG:nnnn", ...): a str, anything
    with to_wkt() (a pyproj CRS), or None."""
    if crs is None:
        return None
    if hasattr(crs, "to_wkt") and not isinstance(crs, str):
        crs = crs.to_wkt()
    if not isinstance(crs, str):
        raise TypeError(f"crs must be WKT or an \"EPSG:nnnn\" text, or None, not {type(crs).__name__}")
    crs = crs.strip()
    if not crs:
        raise ValueError("crs is empty; give WKT or an \"EPSG:nnnn\" text, or None")
    if "\0" in crs:
        raise ValueError("crs holds a NUL character")
    return crs


def sidecar_path(path: str) -> str:
    """Where a graph's coordinate system lies, as trelk-graph writes it and GDAL's CSV reader looks for it: the
    path with ".prj" in place of its ending, and of a compression ending with the one before it (site.prj for
    site.csv, site.csv.gz and site.csv.zst)."""
    base, ending = os.path.splitext(path)
    if ending.lower() in (".gz", ".zst"):
        base = os.path.splitext(base)[0]
    return base + ".prj"


def _prj_text(path: str) -> Optional[str]:
    # Only a regular file, and only its first MiB: a definition takes a few
    # KiB, and a FIFO or a device there must not hang the call or fill the memory.
    if not os.path.isfile(path):
        return None
    try:
        with open(path, "rb") as sidecar:
            return sidecar.read(1 << 20).decode("utf-8", errors="replace").strip()
    except (FileNotFoundError, NotADirectoryError, IsADirectoryError):
        return None


def _input_side_file(path: str, inputs: Sequence[Tuple[str, str]]) -> Optional[Tuple[str, str]]:
    """(what, side file) when path is the .prj that GDAL reads beside one of the inputs (FILE.prj, or the stem's)."""
    if not os.path.lexists(path):
        return None
    here = os.path.realpath(path)
    for what, given in inputs:
        for side in (given + ".prj", os.path.splitext(given)[0] + ".prj"):
            if os.path.lexists(side) and os.path.realpath(side) == here:
                return what, side
    return None


def sidecar_crs(path: str) -> Optional[str]:
    """The coordinate system written beside a graph file (WKT): sidecar_path's
    file, or FILE.prj that earlier versions wrote when that one is not there;
    None when there is none (or it is empty, or not a regular file). Two that
    differ raise InputError naming both: a wrong guess would put the sensors
    elsewhere on the ground."""
    current, legacy = sidecar_path(path), path + ".prj"
    text = _prj_text(current)
    if text is None:
        return _prj_text(legacy) or None
    old = _prj_text(legacy) if legacy != current else None
    if old is not None and old != text:
        raise InputError(f"the graph has two coordinate system files that differ, {current!r} and {legacy!r}; "
                         "remove the one that is wrong", file=path)
    return text or None


def _positive_whole(value: Any, name: str) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be a whole number, not {value!r}")
    if not 1 <= int(value) <= INT32_MAX:
        raise ValueError(f"{name} must be from 1 to {INT32_MAX}, not {value!r}")
    return int(value)


def _inset_metres(inset: Any) -> float:
    if isinstance(inset, bool) or not isinstance(inset, (int, float, np.integer, np.floating)):
        raise TypeError(f"inset must be a distance in metres, not {type(inset).__name__}")
    metres = float(inset)
    if not math.isfinite(metres) or metres < 0:
        raise ValueError(f"inset must be a distance in metres of at least 0, not {inset!r}")
    return metres


def _smallest_count(generators: Any) -> int:
    """The smallest of a count, a range or a list of counts, each at least 2."""
    counts = list(generators) if isinstance(generators, (range, list, tuple)) else [generators]
    if not counts:
        raise ValueError("generators holds no count")
    smallest = min(_positive_whole(count, "generators") for count in counts)
    if smallest < 2:
        raise ValueError(f"generators must be at least 2, not {generators!r}")
    return smallest


def _kept_targets(points: int, neighbours: int, generators: int) -> str:
    """What trelk-graph --generators says about the targets each point keeps,
    its options named as the arguments."""
    needed = (points - generators) // generators
    need = (f"{generators} generators on these {points} points need K = floor(({points} - {generators}) / "
            f"{generators}) = {needed}")

    def nearest(targets: int) -> str:
        return "nearest target" if targets == 1 else f"{targets} nearest targets"

    if neighbours > needed:
        return f"keeping each point's {nearest(neighbours)} (neighbours={neighbours}); {need}."
    more = f", more than neighbours={neighbours}" if 0 < neighbours < needed else ""
    return f"keeping each point's {nearest(needed)}: {need}{more}."


class Graph:
    """A graph of directed distances between grid points, read once.

    Every list is sorted once, so one graph serves placements for any count,
    boundary and kept locations, each the same as a fresh run of the command
    line. A Graph pickles (as its index, not its rows, with its coordinate
    system), so it can travel to other processes, such as the workers of a
    Dask cluster.
    """

    __slots__ = ("_native", "_crs", "_candidates", "_relief", "_polygons", "_inputs")

    def __init__(self, native: Any, crs: Optional[str] = None, candidates: Optional[np.ndarray] = None,
                 relief: Optional[Tuple[np.ndarray, Tuple[float, float, float, float]]] = None,
                 polygons: Optional[Dict[str, List[Any]]] = None) -> None:
        self._native = native
        self._crs = crs
        self._candidates = candidates
        self._relief = relief
        # For the maps: the polygons from_dem was given, in the points' system, by kind ("forbidden", "allowed").
        self._polygons = polygons
        # The files from_dem read (what, path): their .prj is never overwritten.
        self._inputs: List[Tuple[str, str]] = []

    @classmethod
    def read(cls, path: PathLike, threads: Optional[int] = None, progress: ProgressArg = None) -> "Graph":
        """Reads a graph file (CSV, gzip or zstd) with the command line's checks.

        Parameters
        ----------
        path : a header line, then x1,y1,x2,y2,qem,linear rows.
        threads : threads for reading and sorting (default: every core), 1 to 256.
        progress : True for a progress bar, or a function taking (stage, percent).

        Returns
        -------
        Graph. What the command line warns about the file is raised as
        trelk.TrelkWarning and kept in ``warnings``. Its ``crs`` is the
        content of the .prj beside it (WKT): site.prj for site.csv or
        site.csv.gz, as trelk-graph writes it, or site.csv.prj that earlier
        versions wrote; else None.

        Raises
        ------
        InputError : a file or line that cannot be read, naming file, line and
            column; two .prj files beside it that differ.
        MissingFileError : the file is not there (an InputError and a FileNotFoundError).
        TypeError, ValueError : an argument of the wrong kind (a path with a NUL character).
        KeyboardInterrupt : Ctrl-C.
        """
        path = checked_path(path, "path")
        count = thread_count(threads)
        with python_errors(path), reporter(checked_progress(progress), "reading the graph") as report:
            native = _trelk.Graph.read(path, count, _trelk.StopFlag(), report)
        warn_all(native.warnings)
        return cls(native, sidecar_crs(path))

    @classmethod
    def from_arrays(cls, x1: Any, y1: Any, x2: Any, y2: Any, qem: Any, linear: Any, threads: Optional[int] = None,
                    progress: ProgressArg = None, crs: Any = None, *, _depth: int = 0) -> "Graph":
        """Builds the graph from six arrays in row order, with no text round trip.

        The answer, and the warnings, are those of a graph file holding these
        rows in this order: rows whose qem distance is not above 0 (0 or
        negative) are dropped; a NaN distance is an error, as in a file.

        Parameters
        ----------
        x1, y1, x2, y2 : whole numbers within 32 bits (integer arrays, or float arrays holding whole numbers).
        qem, linear : real numbers (a subnormal value is out of range, as in a file; inf is an unreachable target).
        threads, progress : as for Graph.read.
        crs : the coordinates' system (WKT, "EPSG:nnnn" or a pyproj CRS), or None.

        Raises
        ------
        InputError : a value no graph file could hold, naming row and column; no row left.
        TypeError : complex, date, text or object arrays; a crs that is no text.
        ValueError : arrays that are not one-dimensional or not of one length.
        """
        crs = checked_crs(crs)
        given = [_real_values(values, name) for name, values in zip(COLUMNS, (x1, y1, x2, y2, qem, linear))]
        if len({values.shape[0] for values in given}) != 1:
            lengths = ", ".join(f"{name} {values.shape[0]}" for name, values in zip(COLUMNS, given))
            raise ValueError(f"the six arrays must have one length, not {lengths}")
        coordinates = coordinate_columns(given[:4], COLUMNS[:4], "arrays")
        distances = [np.ascontiguousarray(values, dtype=np.float64) for values in given[4:]]
        count = thread_count(threads)
        with reporter(checked_progress(progress), "building the graph") as report:
            native = _trelk.Graph.from_columns(*coordinates, *distances, count, _trelk.StopFlag(), report)
        # A file's infinite fields are noted while it is read, before the index's own warnings.
        infinite = _infinite_distances_warning(*distances)
        texts = [text.replace('of the graph "" ', "of the arrays ") for text in native.warnings]
        native.set_warnings(([infinite] if infinite is not None else []) + texts)
        warn_all(native.warnings, stacklevel=3 + _depth)
        return cls(native, crs)

    @classmethod
    def from_dataframe(cls, frame: Any, columns: Optional[Mapping[str, str]] = None, threads: Optional[int] = None,
                       progress: ProgressArg = None, crs: Any = None) -> "Graph":
        """Builds the graph from a pandas DataFrame, taking its columns by name.

        Parameters
        ----------
        frame : a DataFrame whose columns x1, y1, x2, y2 and the two distances
            stand in any order. The distances go by the names of the tool's own
            files (quasimetric_embedding_distance, linear_distance), of the
            dialogue's header text (quasimetric embedding distance, linear
            distance) or qem and linear; names are compared in lower case, with
            spaces and dashes taken as underscores. Nullable pandas columns
            (Int64, Float64) are accepted; a missing value is an error.
        columns : maps the frame's other names onto x1, y1, x2, y2, qem, linear.
        threads, progress : as for Graph.read.
        crs : as for from_arrays.

        Only a frame of exactly six columns none of which has a known name is
        taken by position, in the graph file's order, with a TrelkWarning.

        Raises
        ------
        TypeError : frame is not a DataFrame.
        ValueError : a needed column is missing or named twice.
        InputError, and the rest : as for from_arrays.
        """
        frame = checked_frame(frame, "frame")
        mapping = {}
        if columns is not None:
            for given, target in dict(columns).items():
                if target not in COLUMNS:
                    raise ValueError(f"columns maps {given!r} to {target!r}; the targets are {', '.join(COLUMNS)}")
                mapping[given] = target
        found = {}
        for name in frame.columns:
            target = mapping.get(name, COLUMN_NAMES.get(normal_name(name)))
            if target is None:
                continue
            if target in found:
                raise ValueError(f"the DataFrame has two columns for {target}: {found[target]!r} and {name!r}")
            found[target] = name
        if len(found) == len(COLUMNS):
            values = [frame[found[name]] for name in COLUMNS]
        elif not found and frame.shape[1] == len(COLUMNS):
            warnings.warn("the DataFrame's columns carry none of the known names, so they are taken by position as "
                          f"x1, y1, x2, y2, qem, linear: {list(frame.columns)}", TrelkWarning, stacklevel=2)
            values = [frame.iloc[:, i] for i in range(len(COLUMNS))]
        else:
            missing = [name for name in COLUMNS if name not in found]
            raise ValueError(f"the DataFrame lacks the columns {', '.join(missing)} (among {list(frame.columns)}); "
                             "name them x1, y1, x2, y2, qem, linear, or map them with columns={...}")
        return cls.from_arrays(*values, threads=threads, progress=progress, crs=crs, _depth=1)

    @classmethod
    def from_dem(cls, path_or_array: Any, step: int = 1, neighbours: Optional[int] = None,
                 forbidden: Optional[PathLike] = None, allowed: Optional[PathLike] = None,
                 transform: Optional[Sequence[float]] = None, crs: Any = None, threads: Optional[int] = None,
                 progress: ProgressArg = None, generators: Any = None, inset: float = 0.0,
                 client: Any = None) -> "Graph":
        """Builds from a terrain model the graph that trelk-graph writes, in memory.

        The points are every step-th cell holding data, at the cell's centre in
        whole metres of a projected system (the model's own when it is in
        metres with a scale within 1% of true over the model, else the UTM
        zone of its centre, with a TrelkWarning when the model's own system
        was left for its scale, as Web Mercator's); the qem distance is the least
        walking time (Tobler's hiking function) over the model at full
        resolution, the linear distance the straight line in metres, both
        rounded as the file holds them, so the graph equals the one
        ``Graph.read`` gives of trelk-graph's output.

        Parameters
        ----------
        path_or_array : a raster file GDAL reads (GeoTIFF, ASCII grid, ...), or
            a 2-D array of heights in metres, row by row from the top (NaN: no data).
        step : take every step-th cell in both directions.
        neighbours : keep each source's nearest targets by time (None: all it reaches).
        generators : the smallest count of sensors the graph is for (a whole
            number, or a range or list of counts, whose smallest is taken): each
            source keeps at least the K = floor((P - N) / N) nearest targets that
            N sensors on the P points need, the larger with ``neighbours``, as
            ``trelk-graph --generators``. A graph with fewer is refused by
            ``place`` (``InputError``). A TrelkWarning says how many targets
            each point keeps and why, as trelk-graph says on standard error.
        forbidden, allowed : polygon files GDAL reads (GeoJSON, shapefile, ...),
            in any coordinate system: where sensors may not / may stand.
        inset : metres: no candidate point where the edge of the model's data
            (its outer edge, or cells without data) is nearer than this, as
            ``trelk-graph --inset``; those points stay in the graph as ground to cover.
        transform : for an array: GDAL's geotransform (x0, dx, rx, y0, ry, dy),
            the top left corner of cell (c, r) being (x0 + c dx + r rx, y0 + c ry + r dy).
        crs : for an array: its coordinate system (WKT, "EPSG:nnnn" or a pyproj CRS).
        threads : searches run side by side (default: every core), 1 to 256;
            with client, the threads that index the rows here.
        progress : as for Graph.read.
        client : a dask.distributed Client: the least-time searches run on its
            cluster, a chunk of sources per task; the model goes to every worker
            once, and the graph is the one built without a client, whatever
            the chunks and the order they finish in. Files given as paths are
            read here.

        Returns
        -------
        Graph with ``crs`` (the points' system, WKT), ``candidates`` (the
        points where sensors may stand, usable as ``boundary``) and ``relief``
        (the model shrunk to at most 256 x 256 cells, which the maps shade);
        the maps also draw the forbidden and allowed polygons.

        Raises
        ------
        InputError : a model or polygon file that cannot be used (MissingFileError,
            also a FileNotFoundError, when it is not there), or fewer than two
            points per generator, with trelk-graph's message (its options
            named as the arguments: "step=1000 leaves 1 point ...").
        TypeError, ValueError : arguments of the wrong kind or value; transform or
            crs with a path, or an array without them.
        RuntimeError : with client, the searches on the cluster failed (a closed
            client, a cluster without workers for 10 seconds, a failed task):
            "Graph.from_dem's searches on the cluster failed: " and the cause,
            within seconds.
        """
        step = _positive_whole(step, "step")
        neighbours = 0 if neighbours is None else _positive_whole(neighbours, "neighbours")
        smallest = 0 if generators is None else _smallest_count(generators)
        polygons = []
        for name, value in (("allowed", allowed), ("forbidden", forbidden)):
            polygons.append("" if value is None else checked_path(value, name))
        count = thread_count(threads)
        if client is not None:
            checked_client(client)
        if is_path(path_or_array):
            if transform is not None or crs is not None:
                raise ValueError("transform and crs are for an array of heights; a file brings its own")
            path = checked_path(path_or_array, "path_or_array")
            heights = None
            geo = (0.0, 1.0, 0.0, 0.0, 0.0, 1.0)
            crs_text = ""
            name = f"the terrain model {path!r}"
        else:
            path = None
            heights = np.asarray(path_or_array)
            if heights.dtype.kind not in "biuf":
                raise TypeError(f"the heights must be real numbers, not {heights.dtype} values")
            if heights.ndim != 2:
                raise ValueError(f"the heights must be a 2-D array, not of shape {heights.shape}")
            heights = np.ascontiguousarray(heights, dtype=np.float64)
            if transform is None or crs is None:
                raise ValueError("an array of heights needs transform (GDAL's six-number geotransform) and crs")
            geo = tuple(float(v) for v in transform)
            if len(geo) != 6:
                raise ValueError(f"transform must hold six numbers, not {len(geo)}")
            crs_text = checked_crs(crs)
            name = "the terrain model"
        arguments = (path, heights, geo, crs_text, step, neighbours, smallest, polygons[0], polygons[1],
                     _inset_metres(inset))
        with python_errors(path, *polygons), reporter(checked_progress(progress), "building the graph") as report:
            if client is None:
                native, wkt, candidates, relief, points = _trelk.Graph.from_dem(*arguments, count, _trelk.StopFlag(),
                                                                                report)
            else:
                from ._dem_cluster import graph_on_cluster

                native, wkt, candidates, relief, points = graph_on_cluster(client, arguments, count, report)
        native.set_warnings([text.replace('of the graph "" ', f"of the graph made from {name} ")
                             for text in native.warnings])
        warn_all(native.warnings)
        if smallest:
            warnings.warn(_kept_targets(points, neighbours, smallest), TrelkWarning, stacklevel=2)
        candidates = np.asarray(candidates, dtype=np.int64)
        # The polygons as the maps draw them: in the points' system, over the model and what lies around it.
        drawn = None
        if any(polygons):
            from ._site import KINDS, window_around

            extent = relief[1] if relief is not None else None
            window = window_around(np.array([extent[:2], extent[2:]]) if extent is not None else candidates)
            with python_errors(*polygons):
                drawn = {kind: _trelk.map_polygons(given, wkt, window) if given else []
                         for kind, given in zip(KINDS, (polygons[1], polygons[0]))}
        built = cls(native, wkt or None, candidates, relief, drawn)
        built._inputs = [(what, given) for what, given in (("terrain model", path), ("allowed polygons", polygons[0]),
                                                           ("forbidden polygons", polygons[1])) if given]
        return built

    @property
    def source_points(self) -> int:
        """P: the number of distinct source points."""
        return self._native.source_points

    @property
    def path(self) -> Optional[str]:
        """The file the graph was read from; None for arrays."""
        return self._native.path

    @property
    def crs(self) -> Optional[str]:
        """The coordinate system of the points (WKT or "EPSG:nnnn"), or None when unknown."""
        return self._crs

    @property
    def candidates(self) -> Optional[np.ndarray]:
        """For a graph made by from_dem: the (M, 2) points where sensors may
        stand (inside allowed, outside forbidden), usable as ``boundary``; else None."""
        return None if self._candidates is None else self._candidates.copy()

    @property
    def relief(self) -> Optional[Tuple[np.ndarray, Tuple[float, float, float, float]]]:
        """For a graph made by from_dem: the terrain model shrunk to at most
        256 x 256 cells in the points' coordinates, as (heights, extent):
        heights a 2-D float32 array in metres, row by row from the top (the
        largest y), NaN where the model holds no data; extent the grid's
        outer edges (min x, min y, max x, max y). The maps shade it under the
        points. None for other graphs."""
        if self._relief is None:
            return None
        heights, extent = self._relief
        return heights.copy(), tuple(extent)

    @property
    def warnings(self) -> List[str]:
        """What reading the graph found suspect, as the command line's warnings, without 'Warning: '."""
        return list(self._native.warnings)

    def to_frame(self):
        """The rows as a pandas DataFrame with the columns x1, y1, x2, y2, qem
        and linear, each source's rows in its list's order (by qem distance);
        ``Graph.from_dataframe`` of it gives the same graph."""
        import pandas as pd

        columns = self._native.columns()
        return pd.DataFrame({name: np.asarray(values).astype(np.int64) if name in COLUMNS[:4] else values
                             for name, values in zip(COLUMNS, columns)})

    def write(self, path: PathLike) -> str:
        """Writes the graph file: the header line, then a row per line, plain
        CSV, gzip or zstd by the path's ending (.csv, .csv.gz, .csv.zst, in any
        case), each source's rows in its list's order, the distances in the
        shortest text that reads back as the same number; and, when the graph
        has a coordinate system, its .prj beside it (``site.prj`` for
        ``site.csv`` or ``site.csv.gz``, where GDAL looks), as
        trelk-graph writes them; a .prj that is the model's own and names the
        graph's system is left as it is. ``Graph.read(path)`` gives the same graph.

        Each file is written to a temporary file beside its place and moved
        there once both are whole.

        Returns
        -------
        The path.

        Raises
        ------
        ValueError : a path with another ending, or with a NUL character.
        OutputError : before anything is written, a path that is a folder, a
            pipe, a device or a socket, or the file the graph was read from;
            a .prj that is also the side file of the model or polygons the
            graph was made from (site.prj beside site.asc) and names another
            system (one that names the graph's is kept as it is).
        OSError : a file that could not be written.
        """
        from ._field_files import refuse_unsafe, write_whole

        path = checked_path(path, "path")
        sidecar = sidecar_path(path)
        named = [("graph file", self.path)] if self.path else []
        refuse_unsafe(path, named)
        write_sidecar = self._crs is not None
        if write_sidecar:
            shared = _input_side_file(sidecar, getattr(self, "_inputs", []))
            if shared is None:
                refuse_unsafe(sidecar, named)
            else:
                # The model's own .prj (site.prj beside site.asc and site.csv) is
                # kept when it names the graph's system, and never overwritten.
                existing = _prj_text(sidecar)
                if existing is None or not _trelk.same_crs(existing, self._crs):
                    raise OutputError(f"the coordinate system file \"{sidecar}\" is also the {shared[0]}'s side file "
                                      f"\"{shared[1]}\" and does not hold the graph's system; choose another path so "
                                      "that it is not overwritten.")
                write_sidecar = False
        data = self._native.file_bytes(path)
        files = [(path, data)] + ([(sidecar, (self._crs + "\n").encode())] if write_sidecar else [])
        write_whole(files)
        return path

    def __len__(self) -> int:
        """The rows taken into the graph: those with a qem distance above 0."""
        return self._native.rows

    def __getstate__(self) -> Any:
        return (self._native, self._crs, self._candidates, self._relief, self._polygons)

    def __setstate__(self, state: Any) -> None:
        # A graph pickled before it had a coordinate system is its index
        # alone; one pickled before it kept a relief has none, nor polygons.
        self._relief = None
        self._polygons = None
        self._inputs = []
        if isinstance(state, tuple) and len(state) == 5:
            self._native, self._crs, self._candidates, self._relief, self._polygons = state
        elif isinstance(state, tuple) and len(state) == 4:
            self._native, self._crs, self._candidates, self._relief = state
        elif isinstance(state, tuple):
            self._native, self._crs, self._candidates = state
        else:
            self._native, self._crs, self._candidates = state, None, None

    def __repr__(self) -> str:
        origin = repr(self.path) if self.path is not None else (
            "arrays" if self._candidates is None else "a terrain model")
        return f"<trelk.Graph from {origin}: {len(self)} rows, {self.source_points} source points>"
