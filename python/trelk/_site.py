"""What a placement's maps draw of its site beyond the graph: the polygons that say where sensors may stand."""

from typing import Any, Dict, List, Optional

import numpy as np

from . import _trelk
from ._checks import checked_path, is_path
from ._errors import python_errors

KINDS = ("forbidden", "allowed")


def window_around(points: Any) -> tuple:
    """What a map's frame can show of the site: the points' box grown by a quarter of its larger side (at least
    one unit) on every side."""
    points = np.asarray(points, dtype=float).reshape(-1, 2)
    if len(points) == 0:
        return (-1.0, -1.0, 1.0, 1.0)
    low, high = points.min(axis=0), points.max(axis=0)
    grow = max(1.0, float((high - low).max()) / 4)
    return (float(low[0] - grow), float(low[1] - grow), float(high[0] + grow), float(high[1] + grow))


def _rings_of_shape(shape: Any) -> List[List[np.ndarray]]:
    """The polygons of a shapely geometry, each a list of rings as (n, 2) arrays; TypeError for what is no area."""
    kind = shape.geom_type
    if kind == "Polygon":
        if shape.is_empty:
            return []
        return [[np.asarray(shape.exterior.coords, dtype=float)[:, :2]]
                + [np.asarray(ring.coords, dtype=float)[:, :2] for ring in shape.interiors]]
    if kind in ("MultiPolygon", "GeometryCollection"):
        return [polygon for part in shape.geoms for polygon in _rings_of_shape(part)]
    raise TypeError(f"the polygons must be areas (Polygon or MultiPolygon), not a {kind}")


def polygons_of_file(path: Any, name: str, crs: Optional[str], window: tuple) -> List[List[np.ndarray]]:
    """The polygons of a vector file GDAL reads, in the system crs, clipped to window and what lies around it."""
    path = checked_path(path, name)
    if crs is None:
        raise ValueError(f"{name} needs the graph's coordinate system to be known (Graph.crs is None)")
    with python_errors(path):
        return _trelk.map_polygons(path, crs, window)


def polygons_of_frame(series: Any, name: str, crs: Optional[str]) -> List[List[np.ndarray]]:
    """The polygons of a GeoSeries, carried into the system crs."""
    if series.crs is not None:
        if crs is None:
            raise ValueError(f"{name} has a coordinate system, but the graph's is not known (Graph.crs is None)")
        series = series.to_crs(crs)
    polygons: List[List[np.ndarray]] = []
    for shape in series:
        if shape is not None:
            polygons.extend(_rings_of_shape(shape))
    return polygons


def given_polygons(value: Any, name: str, crs: Optional[str], points: Any) -> List[List[np.ndarray]]:
    """Polygons given to a map of these points: a path of a vector file, or a GeoDataFrame or GeoSeries of
    polygons, in any coordinate system."""
    if is_path(value):
        return polygons_of_file(value, name, crs, window_around(points))
    # Only a frame's own module knows it: geopandas is imported only when one may have been given.
    if type(value).__module__.split(".")[0] == "geopandas":
        import geopandas

        if isinstance(value, geopandas.GeoDataFrame):
            return polygons_of_frame(value.geometry, name, crs)
        if isinstance(value, geopandas.GeoSeries):
            return polygons_of_frame(value, name, crs)
    raise TypeError(f"{name} must be a path of a vector file or a GeoDataFrame or GeoSeries of polygons, "
                    f"not {type(value).__name__}")


def map_polygons(placement: Any, forbidden: Any = None, allowed: Any = None) -> Dict[str, List[List[np.ndarray]]]:
    """The polygons a placement's map draws: those given here, else those its graph was made with
    (Graph.from_dem)."""
    known = placement.graph._polygons or {}
    drawn = {}
    for name, value in zip(KINDS, (forbidden, allowed)):
        if value is None:
            drawn[name] = known.get(name, [])
        else:
            drawn[name] = given_polygons(value, name, placement.crs, placement._record.grid_points)
    return drawn


def flat(polygons: List[List[np.ndarray]]) -> Optional[list]:
    """The polygons as the core takes them: rings as x0, y0, x1, y1, ... lists; None when there are none."""
    if not polygons:
        return None
    return [[np.asarray(ring, dtype=float).ravel().tolist() for ring in rings] for rings in polygons]
