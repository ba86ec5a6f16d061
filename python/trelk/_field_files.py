"""Files the package writes besides the command line's: a placement's sensors
for the field (GPX waypoints written here, any other vector format through
geopandas and GDAL), and the whole-file writing a graph file shares."""

import os
import shutil
import stat
import tempfile
from typing import Any, List, Optional, Sequence, Tuple

import numpy as np

from ._errors import OutputError

# GDAL's vector drivers by the file name's ending.
DRIVERS = {".gpkg": "GPKG", ".kml": "KML", ".shp": "ESRI Shapefile", ".geojson": "GeoJSON", ".json": "GeoJSON",
           ".fgb": "FlatGeobuf", ".gml": "GML", ".sqlite": "SQLite", ".csv": "CSV"}


def refuse_unsafe(path: str, named: Sequence[Tuple[str, str]]) -> None:
    """OutputError, before anything is written, for a path the placement must not replace."""
    try:
        mode = os.stat(path).st_mode
    except (FileNotFoundError, NotADirectoryError):
        mode = None
    if mode is not None and not stat.S_ISREG(mode):
        kind = ("a folder" if stat.S_ISDIR(mode) else "a pipe" if stat.S_ISFIFO(mode)
                else "a socket" if stat.S_ISSOCK(mode) else "a device")
        raise OutputError(f"the output file \"{path}\" is {kind}, not a file.")
    here = os.path.realpath(path)
    for what, other in named:
        if os.path.realpath(other) == here:
            raise OutputError(f"the output file \"{path}\" is the {what} \"{other}\"; choose another path.")


def write_whole(files: Sequence[Tuple[str, bytes]]) -> None:
    """Writes each (path, bytes) to a temporary file beside it, then, once all
    are whole, moves them into place; on a failure none is moved and the
    temporary files are removed."""
    temporaries: List[str] = []
    try:
        for path, data in files:
            handle, temporary = tempfile.mkstemp(prefix=".trelk-", dir=os.path.dirname(path) or ".")
            temporaries.append(temporary)
            with os.fdopen(handle, "wb") as out:
                out.write(data)
            os.chmod(temporary, 0o666 & ~_umask())
        for (path, _), temporary in zip(files, temporaries):
            os.replace(temporary, path)
    finally:
        for temporary in temporaries:
            if os.path.lexists(temporary):
                os.unlink(temporary)


def gpx_text(ids: List[str], lon_lat: np.ndarray, heights: Optional[np.ndarray]) -> str:
    """GPX 1.1 waypoints, one per sensor, named by its id; ``ele`` where a height is known."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<gpx version="1.1" creator="trelk" xmlns="http://www.topografix.com/GPX/1/1">']
    for i, (name, (lon, lat)) in enumerate(zip(ids, lon_lat)):
        height = None if heights is None or np.isnan(heights[i]) else float(heights[i])
        ele = "" if height is None else f"<ele>{height:.2f}</ele>"
        lines.append(f'  <wpt lat="{lat:.7f}" lon="{lon:.7f}">{ele}<name>{name}</name></wpt>')
    lines.append("</gpx>")
    return "\n".join(lines) + "\n"


def write_field_file(placement: Any, path: str, driver: Optional[str], named: Sequence[Tuple[str, str]]) -> str:
    if placement.crs is None:
        raise ValueError("the placement's graph has no coordinate system: read the graph with its .prj file "
                         "beside it, or give crs= to Graph.from_arrays, from_dataframe or from_dem")
    if driver is not None and not isinstance(driver, str):
        raise TypeError(f"driver must be the name of a GDAL vector driver, or None, not {type(driver).__name__}")
    ending = os.path.splitext(path)[1].lower()
    if driver is None and ending != ".gpx":
        driver = DRIVERS.get(ending)
        if driver is None:
            raise ValueError(f"{path!r} ends in no format trelk knows ({', '.join(['.gpx', *DRIVERS])}); "
                             "name GDAL's driver with driver=...")
    refuse_unsafe(path, named)
    directory = os.path.dirname(path) or "."
    gpx = driver is None or driver.upper() == "GPX"
    if gpx:
        frame = placement.to_frame()
        text = gpx_text(list(frame["id"]), frame[["longitude", "latitude"]].to_numpy(), placement.heights())
        write_whole([(path, text.encode("utf-8"))])
        return path
    frame = placement.to_geodataframe()  # ImportError naming the extra without geopandas
    if driver.upper() == "ESRI SHAPEFILE":
        # A Shapefile's field names hold at most 10 characters.
        frame = frame.rename(columns={"covered_points": "covered"})
    # A folder beside the path takes the file and its companions (a
    # Shapefile's .shx, .dbf, .prj), which then move into place together.
    staging = tempfile.mkdtemp(prefix=".trelk-", dir=directory)
    try:
        staged = os.path.join(staging, os.path.basename(path))
        # A KML placemark's name is the sensor's id, as a GPX waypoint's.
        options = {"dataset_options": {"NameField": "id"}} if driver.upper() in ("KML", "LIBKML") else {}
        frame.to_file(staged, driver=driver, **options)
        for name in sorted(os.listdir(staging)):
            os.replace(os.path.join(staging, name), os.path.join(directory, name))
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    return path


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask
