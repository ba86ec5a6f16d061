"""Real sites in Python: coordinate systems, GeoJSON and graphs built from a terrain model."""

import gzip
import json
import math
import os
import pickle
import subprocess

import numpy as np
import pytest
import trelk
from conftest import DEM, EXAMPLES


def test_a_graph_carries_its_coordinate_system_through_placements_and_pickles(dem_graph):
    graph_path, _ = dem_graph
    prj = (graph_path.parent / "g.prj").read_text().strip()
    assert prj.startswith("PROJCS[") and "UTM zone 32N" in prj
    graph = trelk.Graph.read(str(graph_path))
    assert graph.crs == prj
    assert trelk.Graph.read(str(EXAMPLES / "hills.csv")).crs is None  # no hills.prj

    placement = trelk.place(graph, 4, optimise=False)
    assert placement.crs == prj
    again = pickle.loads(pickle.dumps(placement))
    assert again.crs == prj and again.to_geojson() == placement.to_geojson()
    assert pickle.loads(pickle.dumps(graph)).crs == prj

    frame = graph_path.read_text().splitlines()[1:]
    columns = np.array([[float(v) for v in line.split(",")] for line in frame]).T
    from_arrays = trelk.Graph.from_arrays(*columns, crs="EPSG:32632")
    assert from_arrays.crs == "EPSG:32632" and pickle.loads(pickle.dumps(from_arrays)).crs == "EPSG:32632"
    # The same points in another spelling of the same system give the same longitude and latitude.
    assert trelk.place(from_arrays, 4, optimise=False).to_geojson() == placement.to_geojson()


@pytest.mark.parametrize("name", ["g.prj", "g.csv.prj"])
def test_a_prj_that_is_no_regular_file_is_not_read(tmp_path, name):
    # A FIFO nobody writes to would hang the read, an endless device fill the memory.
    graph_path = tmp_path / "g.csv"
    graph_path.write_bytes((EXAMPLES / "hills.csv").read_bytes())
    sidecar = tmp_path / name
    os.mkfifo(sidecar)
    assert trelk.Graph.read(str(graph_path)).crs is None
    sidecar.unlink()
    sidecar.symlink_to("/dev/zero")
    assert trelk.Graph.read(str(graph_path)).crs is None


def test_the_prj_is_read_under_either_name_and_two_that_differ_are_refused(tmp_path):
    graph_path = tmp_path / "g.csv.gz"
    graph_path.write_bytes(gzip.compress((EXAMPLES / "hills.csv").read_bytes()))
    legacy, current = tmp_path / "g.csv.gz.prj", tmp_path / "g.prj"
    legacy.write_text("EPSG:32632\n")
    assert trelk.Graph.read(str(graph_path)).crs == "EPSG:32632"
    current.write_text("EPSG:32632")
    assert trelk.Graph.read(str(graph_path)).crs == "EPSG:32632"
    current.write_text("EPSG:32633")
    with pytest.raises(trelk.InputError, match="two coordinate system files that differ.*g.prj.*g.csv.gz.prj"):
        trelk.Graph.read(str(graph_path))
    legacy.unlink()
    assert trelk.Graph.read(str(graph_path)).crs == "EPSG:32633"


def test_geojson_is_the_command_lines_and_transforms_back_to_the_map_coordinates(dem_graph, cli, tmp_path):
    graph_path, _ = dem_graph
    out = tmp_path / "sensors.geojson"
    cli.run(tmp_path / "cli", "--generators", "6", "--graph", str(graph_path), "--geojson", str(out))
    placement = trelk.place(trelk.Graph.read(str(graph_path)), 6, optimise=False)
    collection = placement.to_geojson()
    assert collection == json.loads(out.read_text())
    assert [f["properties"]["id"] for f in collection["features"]] == ["001", "002", "003", "004", "005", "006"]
    xy = [[f["properties"]["x"], f["properties"]["y"]] for f in collection["features"]]
    assert xy == placement.locations.tolist()
    assert [f["properties"]["covered_points"] for f in collection["features"]] == \
        np.diag(placement.overlap_counts).tolist()

    pyproj = pytest.importorskip("pyproj")
    back = pyproj.Transformer.from_crs("EPSG:4326", placement.crs, always_xy=True)
    for feature, (x, y) in zip(collection["features"], placement.locations):
        lon, lat = feature["geometry"]["coordinates"]
        bx, by = back.transform(lon, lat)
        assert abs(bx - x) < 0.05 and abs(by - y) < 0.05  # 7 decimals of a degree: about 1 cm


def test_a_geodataframe_written_by_geopandas_is_read_back_by_from_dem(dem_graph, tmp_path):
    # geopandas' readers may bring their own GDAL into the process beside the
    # module's: both are used here, each on the other's file.
    geopandas = pytest.importorskip("geopandas")
    graph_path, _ = dem_graph
    placement = trelk.place(trelk.Graph.read(str(graph_path)), 4, optimise=False)
    frame = placement.to_geodataframe()
    assert list(frame.columns) == ["id", "x", "y", "covered_points", "geometry"]
    assert frame.crs.to_epsg() == 4326
    assert frame[["x", "y"]].to_numpy().tolist() == placement.locations.tolist()
    assert np.allclose([[p.x, p.y] for p in frame.geometry],
                       [f["geometry"]["coordinates"] for f in placement.to_geojson()["features"]], atol=1e-9)

    # Small discs around the sensors, in longitude and latitude, as the places where sensors may stand.
    discs = frame.to_crs(placement.crs).buffer(2.0).to_crs("EPSG:4326")
    allowed = tmp_path / "allowed.gpkg"
    geopandas.GeoDataFrame(geometry=discs).to_file(allowed)
    graph = trelk.Graph.from_dem(str(DEM), step=10, allowed=str(allowed))
    assert sorted(graph.candidates.tolist()) == sorted(placement.locations.tolist())


def test_from_dem_builds_trelk_graphs_file(dem_graph):
    graph_path, boundary_path = dem_graph
    built = trelk.Graph.from_dem(str(DEM), step=10, threads=2)
    read = trelk.Graph.read(str(graph_path))
    assert (len(built), built.source_points, built.crs) == (len(read), read.source_points, read.crs)
    assert built.path is None
    boundary = [[int(v) for v in line.split(",")] for line in boundary_path.read_text().splitlines()[1:]]
    assert built.candidates.tolist() == boundary

    for optimise in (False, None):
        mine = trelk.place(built, 8, boundary=built.candidates, optimise=optimise)
        theirs = trelk.place(read, 8, boundary=built.candidates, optimise=optimise)
        assert mine.locations.tolist() == theirs.locations.tolist()
        for name in ("overlap_counts", "ldm", "qem"):
            assert np.array_equal(getattr(mine, name), getattr(theirs, name)), name
        masked = [{k: v for k, v in p.to_dict().items() if k not in ("graph", "processing_time_ms", "optimisation")}
                  for p in (mine, theirs)]
        assert masked[0] == masked[1]


def test_from_dem_for_a_count_keeps_the_targets_it_needs(trelk_binary, tmp_path):
    # Step 5: 318 points; 10 sensors need K = floor(308 / 10) = 30.
    for generators in (10, range(10, 15), [12, 10]):
        graph = trelk.Graph.from_dem(str(DEM), step=5, generators=generators, threads=2)
        assert (graph.source_points, len(graph)) == (318, 318 * 30)
        assert trelk.place(graph, 10, optimise=False).neighbourhood_size == 30
    assert len(trelk.Graph.from_dem(str(DEM), step=5, neighbours=40, generators=10)) == 318 * 40
    short = trelk.Graph.from_dem(str(DEM), step=5, neighbours=5)
    with pytest.raises(trelk.InputError, match=r"K = 30 that 10 generators need.*trelk-graph --generators 10"):
        trelk.place(short, 10, optimise=False)
    # The same rows as trelk-graph --generators writes.
    graph_path = tmp_path / "g.csv"
    subprocess.run([str(trelk_binary.parent / "trelk-graph"), "--dem", str(DEM), "--step", "5", "--generators", "10",
                    "--output", str(graph_path), "--quiet"], check=True)
    assert len(trelk.Graph.read(str(graph_path))) == 318 * 30
    with pytest.raises(trelk.InputError, match="160 generators need at least 320 points"):
        trelk.Graph.from_dem(str(DEM), step=5, generators=160)
    for bad in (1, [], "10"):
        with pytest.raises((TypeError, ValueError)):
            trelk.Graph.from_dem(str(DEM), step=5, generators=bad)


@pytest.mark.parametrize("neighbours", [None, 5, 40])
def test_from_dem_for_a_count_says_what_trelk_graph_says_about_the_targets_kept(trelk_binary, tmp_path, neighbours):
    options = [] if neighbours is None else ["--neighbours", str(neighbours)]
    done = subprocess.run([str(trelk_binary.parent / "trelk-graph"), "--dem", str(DEM), "--step", "5", "--generators",
                           "10", *options, "--output", str(tmp_path / "g.csv")], capture_output=True, text=True,
                          check=True)
    said = [line for line in done.stderr.splitlines() if line.startswith("trelk-graph: keeping")]
    assert len(said) == 1, done.stderr
    with pytest.warns(trelk.TrelkWarning) as caught:
        graph = trelk.Graph.from_dem(str(DEM), step=5, generators=10, neighbours=neighbours)
    kept = [str(w.message) for w in caught if str(w.message).startswith("keeping")]
    # The options named as the arguments.
    assert kept == [said[0][len("trelk-graph: "):].replace(f"--neighbours {neighbours}", f"neighbours={neighbours}")]
    assert not any(text.startswith("keeping") for text in graph.warnings)  # not repeated by every placement


def test_from_dem_with_an_inset_keeps_the_candidates_trelk_graph_keeps(trelk_binary, tmp_path):
    where = tmp_path / "where.csv"
    subprocess.run([str(trelk_binary.parent / "trelk-graph"), "--dem", str(DEM), "--step", "5", "--inset", "40",
                    "--output", str(tmp_path / "g.csv"), "--boundary-output", str(where), "--quiet"], check=True)
    expected = np.loadtxt(where, delimiter=",", skiprows=1, dtype=np.int64).reshape(-1, 2)
    inset = trelk.Graph.from_dem(str(DEM), step=5, inset=40)
    whole = trelk.Graph.from_dem(str(DEM), step=5)
    assert inset.candidates.tolist() == expected.tolist()
    assert 0 < len(inset.candidates) < len(whole.candidates)
    assert len(inset) == len(whole)  # the points near the edge stay in the graph
    for bad, error in ((-1, ValueError), (float("nan"), ValueError), ("40", TypeError)):
        with pytest.raises(error, match="inset"):
            trelk.Graph.from_dem(str(DEM), step=5, inset=bad)


def test_from_dem_of_an_array_on_a_flat_plane():
    # 3 x 4 cells of 10 m, flat, one without data; x grows to the east and y
    # to the north from the top left corner (500000, 5000000) in UTM 32N.
    heights = np.zeros((3, 4))
    heights[2, 3] = np.nan
    transform = (500000.0, 10.0, 0.0, 5000000.0, 0.0, -10.0)
    graph = trelk.Graph.from_dem(heights, transform=transform, crs="EPSG:32632")
    assert "UTM zone 32N" in graph.crs
    expected = [[500005 + 10 * c, 4999995 - 10 * r] for r in range(3) for c in range(4) if (r, c) != (2, 3)]
    assert graph.candidates.tolist() == expected
    assert graph.source_points == 11

    a, b, c = expected[0], expected[1], expected[5]  # b east of a, c diagonal from a
    placement = trelk.evaluate(graph, np.array([a, b, c]))
    flat = 0.6 * math.exp(3.5 * 0.05)  # Tobler's pace on the flat, seconds per metre
    assert placement.qem[0, 1] == pytest.approx(round(10 * flat, 3), abs=1e-9)
    assert placement.qem[0, 2] == pytest.approx(round(math.hypot(10, 10) * flat, 3), abs=1e-9)
    assert placement.ldm[0, 2] == pytest.approx(14.142, abs=1e-9)


def test_from_dem_of_a_web_mercator_array_is_measured_in_ground_metres():
    # 50 m cells of Web Mercator at 60 N are 25 m on the ground (1 / cos 60 = 2):
    # the points lie in the UTM zone instead, 25 m apart, with a warning saying why.
    y = 6378137.0 * math.log(math.tan(math.pi / 4 + math.radians(60.0) / 2))
    transform = (1000000.0, 50.0, 0.0, y, 0.0, -50.0)
    said = r"UTM zone 32N.*in true ground metres, in place of its own WGS 84 / Pseudo-Mercator \(EPSG:3857\), " \
           r"whose scale is up to 100% off"
    with pytest.warns(trelk.TrelkWarning, match=said):
        graph = trelk.Graph.from_dem(np.zeros((3, 3)), transform=transform, crs="EPSG:3857")
    assert "UTM zone 32N" in graph.crs
    a, b = graph.candidates[:2]
    assert math.hypot(*(b - a)) == pytest.approx(25.0, abs=1.5)


@pytest.mark.parametrize("call, error, words", [
    (lambda: trelk.place(trelk.Graph.read(str(EXAMPLES / "hills.csv")), 4, optimise=False).to_geojson(),
     ValueError, "no coordinate system"),
    (lambda: trelk.Graph.from_dem(np.zeros((3, 3)), crs="EPSG:32632"), ValueError, "transform"),
    (lambda: trelk.Graph.from_dem(np.zeros((3, 3)), transform=(0, 1, 0, 0, 0, -1)), ValueError, "crs"),
    (lambda: trelk.Graph.from_dem(str(DEM), crs="EPSG:32632"), ValueError, "a file brings its own"),
    (lambda: trelk.Graph.from_dem(str(EXAMPLES / "hills.csv")), trelk.InputError, "hills.csv"),
    (lambda: trelk.Graph.from_dem(str(DEM), step=1000), trelk.InputError, "^step=1000 leaves 1 point holding data"),
    (lambda: trelk.Graph.from_dem(str(DEM), step=0), ValueError, "step"),
    # Two cells holding data, too far apart for a move: a graph of no row.
    (lambda: trelk.Graph.from_dem(np.array([[1.0] + [np.nan] * 3] + [[np.nan] * 4] * 2 + [[np.nan] * 3 + [1.0]]),
                                  transform=(500000, 10, 0, 5000000, 0, -10), crs="EPSG:32632"),
     trelk.InputError, r"^none of the 2 points of the terrain model reaches another: .*; a smaller step, or a model"),
    (lambda: trelk.Graph.from_arrays([0], [0], [1], [1], [1.0], [1.0], crs=32632), TypeError, "crs"),
])
def test_bad_input_is_refused_with_its_reason(call, error, words):
    with pytest.raises(error, match=words):
        call()
