"""Positions given in Python (arrays, DataFrames, GeoDataFrames, in any
coordinate system) as the graph's own points: each one is transformed into
the graph's system and snapped to the nearest source point of the graph."""

from typing import Any, List, Optional, Tuple

import numpy as np

from ._errors import InputError
from ._graph import INT32_MAX, INT32_MIN, Graph, _real_values, checked_crs, normal_name, warn_all

# Names of the columns that hold a position's x (or longitude) and y (or latitude).
X_NAMES = ("x", "lon", "longitude", "easting")
Y_NAMES = ("y", "lat", "latitude", "northing")

# Positions compared with the graph's points at a time: the distances of a
# chunk take at most this many cells.
CHUNK_CELLS = 1 << 22


def geo_requirement(what: str) -> ImportError:
    return ImportError(f"{what} needs geopandas and pyproj: pip install 'trelk[geo]'")


def is_geo(given: Any) -> bool:
    """A geopandas GeoSeries or GeoDataFrame (told by what it has, so that
    geopandas need not be imported to tell)."""
    return hasattr(given, "crs") and (hasattr(given, "geom_type") or hasattr(given, "geometry")) \
        and hasattr(given, "iloc")


def _frame_columns(frame: Any, what: str) -> Tuple[Any, Any]:
    names = {normal_name(name): name for name in frame.columns}
    for x_name, y_name in zip(X_NAMES, Y_NAMES):
        if x_name in names and y_name in names:
            return frame[names[x_name]], frame[names[y_name]]
    if frame.shape[1] == 2:
        return frame.iloc[:, 0], frame.iloc[:, 1]
    raise ValueError(f"{what} must have columns x and y (or lon and lat), not {list(frame.columns)}")


def _geo_xy(given: Any, what: str, graph_crs: Optional[str]) -> Tuple[np.ndarray, np.ndarray]:
    """The points of a GeoSeries or GeoDataFrame in the graph's system: (given
    coordinates, coordinates in the graph's system), each (M, 2) floats."""
    series = given.geometry if hasattr(given, "columns") else given
    missing = series.isna().to_numpy() | series.is_empty.to_numpy()
    if missing.any():
        row = int(np.argmax(missing))
        raise InputError(f"the {what} GeoDataFrame, row {row}: the geometry is missing or empty.", row=row)
    kinds = series.geom_type.to_numpy()
    if (kinds != "Point").any():
        row = int(np.argmax(kinds != "Point"))
        raise InputError(f"the {what} GeoDataFrame, row {row}: a {kinds[row]}, not a Point.", row=row)
    given_xy = np.stack([series.x.to_numpy(dtype=np.float64), series.y.to_numpy(dtype=np.float64)], axis=1)
    if series.crs is None:
        return given_xy, given_xy
    if graph_crs is None:
        raise ValueError(f"{what} is in {series.crs.name}, but the graph has no coordinate system to transform it "
                         "into: read the graph with its .prj beside it, or give crs= to the graph")
    moved = series.to_crs(graph_crs)
    return given_xy, np.stack([moved.x.to_numpy(dtype=np.float64), moved.y.to_numpy(dtype=np.float64)], axis=1)


def _transformed(xy: np.ndarray, crs: str, graph_crs: Optional[str], what: str) -> np.ndarray:
    if graph_crs is None:
        raise ValueError(f"{what} is given with crs=, but the graph has no coordinate system to transform it into: "
                         "read the graph with its .prj beside it, or give crs= to the graph")
    try:
        import pyproj
    except ImportError as error:
        raise geo_requirement(f"{what} with crs=") from error
    transformer = pyproj.Transformer.from_crs(pyproj.CRS.from_user_input(crs), pyproj.CRS.from_user_input(graph_crs),
                                              always_xy=True)
    x, y = transformer.transform(xy[:, 0], xy[:, 1])
    return np.stack([np.asarray(x, dtype=np.float64), np.asarray(y, dtype=np.float64)], axis=1)


def _plain_xy(given: Any, what: str) -> np.ndarray:
    """An array or DataFrame of positions as (M, 2) numbers, as given."""
    if hasattr(given, "columns") and hasattr(given, "iloc"):
        columns = _frame_columns(given, what)
        values = [_real_values(column, name) for column, name in zip(columns, ("x", "y"))]
        return np.stack(values, axis=1) if values[0].size else np.zeros((0, 2), dtype=np.int64)
    points = np.asarray(given)
    if points.ndim == 2 and points.shape[0] == 0:
        points = points.reshape(0, 2)
    if points.ndim != 2 or points.shape[1] != 2:
        raise ValueError(f"{what} must be a path, a GeoDataFrame or GeoSeries of points, a DataFrame with x, y or "
                         f"an (M, 2) array of x, y, not of shape {points.shape}")
    _real_values(points[:, 0], "x")
    _real_values(points[:, 1], "y")
    return points


def _whole_points(xy: np.ndarray) -> bool:
    """Whether every coordinate is a whole number a graph file can hold."""
    if xy.dtype.kind in "biu":
        return True
    with np.errstate(invalid="ignore"):
        return bool(np.all(np.isfinite(xy) & (xy == np.floor(xy)) & (xy >= INT32_MIN) & (xy <= INT32_MAX)))


def grid_step(points: np.ndarray) -> float:
    """The spacing between neighbouring points: the smallest nonzero step
    between the sorted distinct x, or y, of the points (0 for a single point)."""
    steps = []
    for column in (points[:, 0], points[:, 1]):
        gaps = np.diff(np.unique(column))
        if gaps.size:
            steps.append(float(gaps.min()))
    return min(steps) if steps else 0.0


def _nearest_among(xy: np.ndarray, targets: np.ndarray, order: np.ndarray) -> Tuple[np.ndarray, np.ndarray]:
    """For each position, the nearest of targets (ties: the smallest order)
    as an index into targets, and its distance."""
    squared = (xy[:, None, 0] - targets[None, :, 0]) ** 2 + (xy[:, None, 1] - targets[None, :, 1]) ** 2
    best = squared.min(axis=1)
    ranked = np.where(squared == best[:, None], order[None, :], np.iinfo(np.int64).max)
    chosen = np.argmin(ranked, axis=1)
    return chosen, np.sqrt(best)


def _nearest(xy: np.ndarray, points: np.ndarray, tolerance: float) -> Tuple[np.ndarray, np.ndarray]:
    """For each position, the index of the nearest point (the first of equals,
    in the points' order) and its distance, exact for every position within
    tolerance of a point. The positions go in runs sorted by x, each compared
    only with the points whose x lies within tolerance of the run's, so a
    large boundary on a large graph costs about its size times a few columns
    of points; a position farther than tolerance gets its distance to the
    nearest point among those (or inf), which only says that it is too far."""
    by_x = np.argsort(points[:, 0], kind="stable")
    sorted_points = points[by_x].astype(np.float64)
    xs = sorted_points[:, 0]
    index = np.empty(len(xy), dtype=np.int64)
    distance = np.full(len(xy), np.inf)
    run = 256
    sorted_rows = np.argsort(xy[:, 0], kind="stable")
    for start in range(0, len(xy), run):
        rows = sorted_rows[start:start + run]
        part = xy[rows]
        low = np.searchsorted(xs, part[:, 0].min() - tolerance, side="left")
        high = np.searchsorted(xs, part[:, 0].max() + tolerance, side="right")
        if high == low:
            index[rows] = 0
            continue
        window = slice(low, high)
        step = max(1, CHUNK_CELLS // (high - low))
        for first in range(0, len(rows), step):
            some = slice(first, first + step)
            chosen, found = _nearest_among(part[some], sorted_points[window], by_x[window])
            index[rows[some]] = by_x[window][chosen]
            distance[rows[some]] = found
    return index, distance


def _number(value: float) -> str:
    return f"{value:.7g}"


def snapped_positions(given: Any, graph: Graph, what: str, crs: Any = None,
                      tolerance: Optional[float] = None, stacklevel: int = 4,
                      moved_warnings: Optional[List[str]] = None) -> np.ndarray:
    """(M, 2) int64 points of the graph for the positions given.

    Whole-number positions in the graph's own coordinates (no crs, no
    geometry) are taken as they are, checked like a file's. Others (a
    GeoSeries or GeoDataFrame of points, in any system; an array or
    DataFrame with crs=, such as longitude and latitude; fractional
    coordinates) are transformed into the graph's system and each snapped to
    the nearest source point of the graph: a TrelkWarning names the largest
    distance moved; a position farther than ``tolerance`` (default: one grid
    step) raises InputError naming it.
    """
    from ._placement import location_points

    crs = checked_crs(crs)
    if is_geo(given):
        if crs is not None and given.crs is None:
            given = given.set_crs(crs)
        shown, xy = _geo_xy(given, what, graph.crs)
    else:
        shown = _plain_xy(given, what)
        if crs is None and _whole_points(shown):
            return location_points(given, what)
        shown = shown.astype(np.float64)
        xy = shown if crs is None else _transformed(shown, crs, graph.crs, what)
    bad = ~np.isfinite(xy).all(axis=1)
    if bad.any():
        row = int(np.argmax(bad))
        raise InputError(f"the {what}, position {row}: ({_number(shown[row, 0])}, {_number(shown[row, 1])}) is no "
                         "finite position" + ("" if xy is shown else " in the graph's coordinate system") + ".",
                         row=row)
    points = np.asarray(graph._native.source_coordinates, dtype=np.int64)
    if len(xy) == 0:
        return np.zeros((0, 2), dtype=np.int64)
    step = grid_step(points)
    if tolerance is None:
        tolerance = step
    elif isinstance(tolerance, bool) or not isinstance(tolerance, (int, float, np.integer, np.floating)) \
            or not tolerance >= 0:
        raise ValueError(f"tolerance must be a distance of at least 0 in the graph's coordinates, not {tolerance!r}")
    index, distance = _nearest(xy, points, tolerance)
    far = distance > tolerance
    if far.any():
        row = int(np.argmax(far))
        # Its nearest point among all, for the message.
        chosen, found = _nearest_among(xy[row:row + 1], points.astype(np.float64), np.arange(len(points)))
        index[row], distance[row] = chosen[0], found[0]
        where = f"({_number(shown[row, 0])}, {_number(shown[row, 1])})"
        if xy is not shown:
            where += f", at ({_number(xy[row, 0])}, {_number(xy[row, 1])}) in the graph's coordinates,"
        nearest = points[index[row]]
        raise InputError(f"the {what}, position {row}: {where} is {_number(distance[row])} from the graph's nearest "
                         f"point ({nearest[0]}, {nearest[1]}), farther than the tolerance of {_number(tolerance)} "
                         "(tolerance=...).", row=row)
    largest = int(np.argmax(distance))
    # A move below a millionth of a grid step is the rounding of a transform
    # there and back (a GPX of trelk's own), not a move.
    least_move = step * 1e-6
    if distance[largest] > least_move:
        moved = int(np.count_nonzero(distance > least_move))
        nearest = points[index[largest]]
        plural = "" if moved == 1 else "s"
        text = (f"{moved} position{plural} of the {what} moved to the graph's nearest point{plural}; the largest "
                f"move: {_number(distance[largest])}, position {largest} to ({nearest[0]}, {nearest[1]})")
        if moved_warnings is None:
            warn_all([text], stacklevel=stacklevel)
        else:
            moved_warnings.append(text)
    return points[index]
