"""Positions out, for the field: longitude, latitude and height in the frame and the GeoJSON, GPX and GDAL files."""

import numpy as np
import pytest
import trelk
from conftest import DEM, EXAMPLES

# A gentle slope of 20 x 20 cells of 10 m in UTM 32N: the height of cell (row r, column c) is r + 0.1 c metres.
ROWS = COLUMNS = 20
X0, Y0 = 500000.0, 5000000.0


@pytest.fixture(scope="module")
def slope():
    heights = np.add.outer(np.arange(ROWS, dtype=float), 0.1 * np.arange(COLUMNS))
    graph = trelk.Graph.from_dem(heights, transform=(X0, 10.0, 0.0, Y0, 0.0, -10.0), crs="EPSG:32632", step=2)
    return trelk.place(graph, 4, optimise=False)


def expected_heights(locations):
    column = (locations[:, 0] - X0 - 5) / 10
    row = (Y0 - 5 - locations[:, 1]) / 10
    return row + 0.1 * column


def test_the_frame_and_the_geojson_carry_longitude_latitude_and_height(slope):
    frame = slope.to_frame()
    assert list(frame.columns) == ["id", "x", "y", "covered_points", "largest_overlap", "longitude", "latitude",
                                   "height"]
    features = slope.to_geojson()["features"]
    assert frame[["longitude", "latitude"]].to_numpy().tolist() == [f["geometry"]["coordinates"] for f in features]
    assert np.allclose(frame["height"], expected_heights(slope.locations), atol=1e-4)
    assert [f["properties"]["height"] for f in features] == [round(h, 2) for h in frame["height"]]
    assert 8.5 < frame["longitude"].min() and frame["longitude"].max() < 9.1  # UTM 32N's centre is 9 degrees east
    # Without a terrain model: no height; without a coordinate system: neither longitude nor latitude.
    plain = trelk.place(trelk.Graph.read(str(EXAMPLES / "hills.csv")), 4, optimise=False)
    assert list(plain.to_frame().columns) == ["id", "x", "y", "covered_points", "largest_overlap"]
    assert plain.heights() is None


def test_gpx_waypoints_from_a_terrain_model_and_a_polygon_file_read_back_by_gdal(tmp_path):
    geopandas = pytest.importorskip("geopandas")
    shapely = pytest.importorskip("shapely")
    # Where sensors may stand: the western half of the example model, drawn in longitude and latitude.
    whole = trelk.Graph.from_dem(str(DEM), step=10)
    xs, ys = whole.candidates[:, 0], whole.candidates[:, 1]
    west = shapely.geometry.box(xs.min() - 5, ys.min() - 5, np.median(xs), ys.max() + 5)
    allowed = tmp_path / "allowed.gpkg"
    geopandas.GeoDataFrame(geometry=[west], crs=whole.crs).to_crs("EPSG:4326").to_file(allowed)
    graph = trelk.Graph.from_dem(str(DEM), step=10, allowed=str(allowed))
    assert 0 < len(graph.candidates) < len(whole.candidates)
    placement = trelk.place(graph, 5, boundary=graph.candidates, optimise=False)

    path = tmp_path / "sensors.gpx"
    assert placement.to_file(path) == str(path)
    text = path.read_text()
    assert text.startswith('<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="trelk" '
                           'xmlns="http://www.topografix.com/GPX/1/1">')
    back = geopandas.read_file(path, layer="waypoints")
    frame = placement.to_frame()
    assert back["name"].tolist() == ["001", "002", "003", "004", "005"]
    assert np.allclose(back.geometry.x, frame["longitude"], atol=1e-7)
    assert np.allclose(back.geometry.y, frame["latitude"], atol=1e-7)
    assert np.allclose(back["ele"], frame["height"], atol=0.005)
    assert frame["height"].between(100, 2000).all()  # the example's hills
    # Back in the graph's coordinates, the waypoints are the placement, scored the same.
    with pytest.warns(trelk.TrelkWarning, match=r"5 positions of the locations moved .* largest move: 0\.00"):
        again = trelk.evaluate(graph, back)  # 7 decimals of a degree: about a centimetre
    assert again.locations.tolist() == placement.locations.tolist()
    assert again.maximum_overlap == placement.maximum_overlap


@pytest.mark.parametrize("name", ["sensors.gpkg", "sensors.kml", "sensors.shp", "sensors.geojson"])
def test_gdal_formats_by_their_ending(slope, tmp_path, name):
    geopandas = pytest.importorskip("geopandas")
    path = tmp_path / name
    slope.to_file(str(path))
    back = geopandas.read_file(path)
    expected = slope.to_frame()
    ids = back["Name"] if name.endswith(".kml") else back["id"]  # a KML placemark's name
    assert ids.tolist() == expected["id"].tolist()
    assert np.allclose(back.geometry.x, expected["longitude"], atol=1e-7)
    assert np.allclose(back.geometry.y, expected["latitude"], atol=1e-7)
    assert path.is_file() and sorted(p.name for p in tmp_path.iterdir() if p.name.startswith(".")) == []
    head = path.read_bytes()[:200]
    signature = {"gpkg": b"SQLite format 3", "kml": b"<kml", "shp": b"\x00\x00\x27\x0a",
                 "geojson": b'"FeatureCollection"'}
    assert signature[name.split(".")[1]] in head
    covered = "covered" if name.endswith(".shp") else "covered_points"
    if not name.endswith(".kml"):
        assert back[covered].tolist() == expected["covered_points"].tolist()
    if name.endswith(".shp"):
        assert {p.name for p in tmp_path.iterdir()} >= {"sensors.shp", "sensors.shx", "sensors.dbf", "sensors.prj"}


def test_field_files_refused(slope, tmp_path):
    plain = trelk.place(trelk.Graph.read(str(EXAMPLES / "hills.csv")), 4, optimise=False)
    with pytest.raises(ValueError, match="has no coordinate system"):
        plain.to_file(tmp_path / "a.gpx")
    with pytest.raises(trelk.OutputError, match="is a folder"):
        slope.to_file(tmp_path, driver="GPX")
    with pytest.raises(ValueError, match="ends in no format trelk knows"):
        slope.to_file(tmp_path / "sensors.txt")
    written = slope.write_map(tmp_path / "map.svg")
    with pytest.raises(trelk.OutputError, match="is the output file"):
        slope.to_file(written, driver="GPX")
    boundary = tmp_path / "b.csv"
    boundary.write_text("x,y\n" + "".join(f"{x},{y}\n" for x, y in slope.graph.candidates))
    on_file = trelk.place(slope.graph, 2, boundary=boundary, optimise=False)
    with pytest.raises(trelk.OutputError, match="is the boundary file"):
        on_file.to_file(boundary, driver="GPX")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["b.csv", "map.svg"]
