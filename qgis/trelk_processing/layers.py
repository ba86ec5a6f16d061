"""Between QGIS layers and trelk's files: the graph's coordinate system, point layers as x,y files, x,y files
and GeoJSON sensors as point layers."""

import json
import os

from qgis.core import (
    QgsCoordinateReferenceSystem,
    QgsCoordinateTransform,
    QgsFeature,
    QgsFeatureRequest,
    QgsFeatureSink,
    QgsField,
    QgsFields,
    QgsGeometry,
    QgsPointXY,
    QgsProcessingException,
    QgsWkbTypes,
)
from qgis.PyQt.QtCore import QVariant


def graph_prj_path(graph_path):
    """Where trelk-graph writes the graph's coordinate system: its path with ".prj" in place of its ending, and of
    a compression ending with the one before it (site.prj for site.csv and site.csv.gz), as GDAL looks for it."""
    base, ending = os.path.splitext(graph_path)
    if ending.lower() in (".gz", ".zst"):
        base = os.path.splitext(base)[0]
    return base + ".prj"


def graph_crs(graph_path):
    """The graph's coordinate system, from its .prj (graph_prj_path, or GRAPH.prj that earlier versions wrote);
    an invalid system when there is none. Two that differ are refused, as trelk refuses them."""
    texts = {}
    for prj in dict.fromkeys((graph_prj_path(graph_path), graph_path + ".prj")):
        if os.path.isfile(prj):
            with open(prj, encoding="utf-8", errors="replace") as file:
                texts[prj] = file.read().strip()
    if not texts:
        return QgsCoordinateReferenceSystem()
    if len(set(texts.values())) > 1:
        first, second = texts
        raise QgsProcessingException(
            f"The graph has two coordinate system files that differ, {first} and {second}; remove the one that is wrong"
        )
    return QgsCoordinateReferenceSystem.fromWkt(next(iter(texts.values())))


def write_points_csv(source, crs, path, context, feedback, what):
    """Writes the points of `source` as trelk's x,y file in `crs`, rounded to whole map units (halves away
    from zero, as trelk-graph rounds its points). Multipoints give each of their points."""
    transform = None
    if crs.isValid() and source.sourceCrs().isValid() and source.sourceCrs() != crs:
        transform = QgsCoordinateTransform(source.sourceCrs(), crs, context.transformContext())
    count = 0
    with open(path, "w", encoding="utf-8", newline="\n") as file:
        file.write("x,y\n")
        for feature in source.getFeatures(QgsFeatureRequest()):
            if feedback.isCanceled():
                break
            geometry = QgsGeometry(feature.geometry())
            if geometry.isEmpty():
                continue
            if transform is not None:
                geometry.transform(transform)
            for vertex in geometry.vertices():
                file.write(f"{_round_half_away(vertex.x())},{_round_half_away(vertex.y())}\n")
                count += 1
    if count == 0:
        raise QgsProcessingException(f"The {what} layer holds no points")
    return count


def _round_half_away(value):
    return int(value + 0.5) if value >= 0 else -int(-value + 0.5)


def point_fields(names_and_types):
    fields = QgsFields()
    for name, kind in names_and_types:
        fields.append(QgsField(name, kind))
    return fields


CANDIDATE_FIELDS = (("x", QVariant.Int), ("y", QVariant.Int))
SENSOR_FIELDS = (
    ("id", QVariant.String),
    ("x", QVariant.Int),
    ("y", QVariant.Int),
    ("covered_points", QVariant.Int),
    ("largest_overlap", QVariant.Double),
    ("mean_overlap", QVariant.Double),
)


def add_point(sink, fields, x, y, values):
    feature = QgsFeature(fields)
    feature.setGeometry(QgsGeometry.fromPointXY(QgsPointXY(x, y)))
    feature.setAttributes(list(values))
    sink.addFeature(feature, QgsFeatureSink.FastInsert)


def read_xy_csv(path):
    """The points of an x,y file that trelk-graph wrote (header, then one "x,y" line per point)."""
    points = []
    with open(path, encoding="utf-8") as file:
        next(file, None)
        for line in file:
            line = line.strip()
            if line:
                x, y = line.split(",")[:2]
                points.append((int(x), int(y)))
    return points


def read_sensors(geojson_path):
    """The sensors of trelk's GeoJSON: (id, x, y, covered_points) in the graph's map coordinates."""
    with open(geojson_path, encoding="utf-8") as file:
        collection = json.load(file)
    return [
        (f["properties"]["id"], f["properties"]["x"], f["properties"]["y"], f["properties"]["covered_points"])
        for f in collection["features"]
    ]


POINT = QgsWkbTypes.Point
