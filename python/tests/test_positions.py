"""Positions given in any coordinate system: transformed to the graph's and snapped to its nearest points."""

import warnings

import numpy as np
import pytest
import trelk
from conftest import DEM, EXAMPLES


@pytest.fixture(scope="module")
def site():
    """The example model at step 10 (points 100 m apart) and four of its candidate points."""
    graph = trelk.Graph.from_dem(str(DEM), step=10, threads=2)
    exact = graph.candidates[[0, 5, 17, 30]]
    return graph, exact


def jittered(exact, seed=3, most=30.0):
    return exact + np.random.default_rng(seed).uniform(-most, most, size=exact.shape)


def scores(placement):
    return (placement.locations.tolist(), placement.maximum_overlap, placement.mean_overlap,
            placement.overlap_counts.tolist())


def caught(call):
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        result = call()
    return result, [str(w.message) for w in seen if issubclass(w.category, trelk.TrelkWarning)]


def test_jittered_positions_in_any_system_score_as_the_exact_grid_points(site):
    geopandas = pytest.importorskip("geopandas")
    graph, exact = site
    expected = scores(trelk.evaluate(graph, exact))
    near = jittered(exact)
    moved = np.hypot(*(near - exact).T)
    frame = geopandas.GeoDataFrame({"name": ["a", "b", "c", "d"]},
                                   geometry=geopandas.points_from_xy(near[:, 0], near[:, 1]), crs=graph.crs)
    lonlat = frame.to_crs("EPSG:4326")
    lons_lats = np.stack([lonlat.geometry.x, lonlat.geometry.y], axis=1)
    import pandas as pd

    for given, crs in [(lonlat, None), (lonlat.geometry, None), (frame.to_crs("EPSG:3857"), None),
                       (lons_lats, "EPSG:4326"), (pd.DataFrame({"lon": lons_lats[:, 0], "lat": lons_lats[:, 1]}),
                                                  "EPSG:4326"), (near, None)]:
        placement, texts = caught(lambda: trelk.evaluate(graph, given, crs=crs))  # noqa: B023 (called at once)
        assert scores(placement) == expected, type(given)
        assert len(texts) == 1 and texts[0].startswith("4 positions of the locations moved to the graph's nearest")
        largest = float(texts[0].split("largest move: ")[1].split(",")[0])
        assert largest == pytest.approx(moved.max(), abs=0.01)
        assert f"position {int(np.argmax(moved))} to ({exact[np.argmax(moved)][0]}" in texts[0]
    # Whole numbers in the graph's own coordinates are taken as they are, without a warning.
    _, texts = caught(lambda: trelk.evaluate(graph, exact.astype(float)))
    assert texts == []


def test_boundary_and_keep_snap_too(site):
    geopandas = pytest.importorskip("geopandas")
    graph, exact = site
    boundary = graph.candidates[:40]
    expected = trelk.place(graph, 4, boundary=boundary, keep=exact[:2])
    near_boundary = jittered(boundary, seed=5)
    as_frame = geopandas.GeoDataFrame(geometry=geopandas.points_from_xy(near_boundary[:, 0], near_boundary[:, 1]),
                                      crs=graph.crs).to_crs("EPSG:4326")
    kept = jittered(exact[:2], seed=6)
    placement, texts = caught(lambda: trelk.place(graph, 4, boundary=as_frame, keep=kept))
    assert placement.locations.tolist() == expected.locations.tolist()
    assert placement.to_dict()["boundary"] == boundary.tolist()
    assert [t.split(" moved")[0] for t in texts] == ["40 positions of the boundary", "2 positions of the keep"]
    # A sweep snaps them once, for every count; lon/lat arrays with crs= too.
    lon_lat = np.stack([as_frame.geometry.x, as_frame.geometry.y], axis=1)
    table, texts = caught(lambda: trelk.sweep(graph, [4, 5], boundary=lon_lat, crs="EPSG:4326", optimise=False))
    assert table["locations"][0].points.tolist() == trelk.place(graph, 4, boundary=boundary,
                                                                 optimise=False).locations.tolist()
    assert [t.split(" moved")[0] for t in texts] == ["40 positions of the boundary"]


def test_positions_beyond_the_tolerance_are_refused_by_name(site):
    geopandas = pytest.importorskip("geopandas")
    graph, exact = site
    far = exact.astype(float)
    far[2] += [0.0, 149.5]  # about halfway between two rows of points 100 m apart
    placement, texts = caught(lambda: trelk.evaluate(graph, far))
    assert "largest move: 49.5, position 2" in texts[0]
    with pytest.raises(trelk.InputError, match=r"the locations, position 2: \(.*\) is 49.5 from the graph's nearest "
                                               r"point \(\d+, \d+\), farther than the tolerance of 40") as error:
        trelk.evaluate(graph, far, tolerance=40)
    assert error.value.row == 2
    outside = exact.astype(float)
    outside[1] = [0.5, 0.0]
    with pytest.raises(trelk.InputError, match=r"the boundary, position 1: \(0.5, 0\) is \d+.* farther than the "
                                               r"tolerance of 100 "):
        trelk.place(graph, 2, boundary=outside, optimise=False)
    lonlat = geopandas.GeoDataFrame(geometry=geopandas.points_from_xy([9.0, 10.0], [46.0, 47.0]), crs="EPSG:4326")
    with pytest.raises(trelk.InputError, match=r"position 0: \(9, 46\), at \(\d.*\) in the graph's coordinates, is"):
        trelk.evaluate(graph, lonlat)


@pytest.mark.parametrize("call, error, text", [
    (lambda g, gpd: trelk.evaluate(trelk.Graph.read(str(EXAMPLES / "hills.csv")),
                                   gpd.GeoDataFrame(geometry=gpd.points_from_xy([3.5, 8], [3, 8]), crs="EPSG:4326")),
     ValueError, "the graph has no coordinate system"),
    (lambda g, gpd: trelk.evaluate(trelk.Graph.read(str(EXAMPLES / "hills.csv")), [[3.5, 3], [8, 8]],
                                   crs="EPSG:4326"), ValueError, "crs=, but the graph has no coordinate system"),
    (lambda g, gpd: trelk.evaluate(g, gpd.GeoSeries.from_wkt(["POINT (400055 5170045)", "LINESTRING (0 0, 1 1)"],
                                                             crs=g.crs)),
     trelk.InputError, "the locations GeoDataFrame, row 1: a LineString, not a Point"),
    (lambda g, gpd: trelk.evaluate(g, [[400055.5, np.nan], [400155, 5170045]]), trelk.InputError,
     r"the locations, position 0: \(400055.5, nan\) is no finite position"),
    (lambda g, gpd: trelk.evaluate(g, [[400055.5, 0], [400155, 5170045]], tolerance=-1), ValueError,
     "tolerance must be a distance of at least 0"),
])
def test_positions_that_cannot_be_used(site, call, error, text):
    geopandas = pytest.importorskip("geopandas")
    with pytest.raises(error, match=text):
        call(site[0], geopandas)


def test_a_float_layout_on_a_graph_without_a_system_snaps_in_its_coordinates():
    graph = trelk.Graph.read(str(EXAMPLES / "hills.csv"))
    expected = scores(trelk.evaluate(graph, [[3, 3], [8, 8], [3, 8], [8, 3]]))
    placement, texts = caught(lambda: trelk.evaluate(graph, [[3.2, 2.9], [8, 8], [3, 8.4], [8, 3]]))
    assert scores(placement) == expected
    assert texts == ["2 positions of the locations moved to the graph's nearest points; the largest move: 0.4, "
                     "position 2 to (3, 8)"]
    # The placement keeps it with its own warnings, as the command line's report does.
    assert placement.warnings == texts and placement.to_dict()["warnings"] == texts


def test_the_nearest_point_search_agrees_with_comparing_every_pair():
    from trelk._positions import _nearest

    rng = np.random.default_rng(11)
    points = np.unique(rng.integers(0, 60, size=(700, 2)), axis=0)
    rng.shuffle(points)
    positions = np.concatenate([rng.uniform(-5, 65, size=(900, 2)),
                                points[:50] + [0.5, 0.0],  # halfway between two points in a row: a tie
                                points[50:60].astype(float)])
    squared = ((positions[:, None, :] - points[None, :, :]) ** 2).sum(axis=2)
    expected = np.argmin(squared, axis=1)  # the first of equals in the points' order
    for tolerance in (np.inf, 3.0):
        index, distance = _nearest(positions, points, tolerance)
        near = np.sqrt(squared.min(axis=1)) <= tolerance
        assert near.sum() > 500
        assert np.array_equal(index[near], expected[near])
        assert np.allclose(distance[near], np.sqrt(squared.min(axis=1))[near])
        assert (distance[~near] > tolerance).all()
