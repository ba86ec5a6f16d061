"""The map of a placement on a real site: axes in metres in a known coordinate system, a terrain model's relief."""

import base64
import json
import pickle
import re
import shutil
import struct
import subprocess
import zlib

import numpy as np
import pytest
import trelk
from conftest import DEM, EXAMPLES

# A 30 x 20 model of 10 m cells in UTM 32N: a hill, and a lake without data.
TRANSFORM = (500000.0, 10.0, 0.0, 5000000.0, 0.0, -10.0)


def hill():
    rows, columns = np.mgrid[0:20, 0:30]
    heights = 300.0 + 40.0 * np.exp(-((columns - 12.0) ** 2 + (rows - 8.0) ** 2) / 40.0)
    heights[15:18, 22:26] = np.nan
    return heights


def relief_png(svg):
    """The relief's image of a map: (its x, y, width, height attributes, the PNG's width, height and pixels as
    (grey, alpha) rows), or None when the map has none."""
    found = re.search(r'<image class="relief" x="([^"]+)" y="([^"]+)" width="([^"]+)" height="([^"]+)"[^>]*'
                      r'xlink:href="data:image/png;base64,([^"]+)"', svg)
    if found is None:
        return None
    png = base64.b64decode(found.group(5))
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, size = 8, b"", None
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        data = png[at + 8:at + 8 + length]
        assert struct.unpack(">I", png[at + 8 + length:at + 12 + length])[0] == zlib.crc32(kind + data)
        if kind == b"IHDR":
            size = struct.unpack(">II", data[:8])
            assert data[8:10] == b"\x08\x04"  # 8-bit grey and alpha
        elif kind == b"IDAT":
            idat += data
        at += 12 + length
    width, height = size
    raw = np.frombuffer(zlib.decompress(idat), dtype=np.uint8).reshape(height, 1 + 2 * width)
    assert (raw[:, 0] == 0).all()
    pixels = raw[:, 1:].reshape(height, width, 2)
    return tuple(float(found.group(i)) for i in range(1, 5)), (width, height), pixels


def test_a_graph_from_a_terrain_model_keeps_its_relief_and_the_map_shades_it():
    heights = hill()
    graph = trelk.Graph.from_dem(heights, transform=TRANSFORM, crs="EPSG:32632", step=3)
    relief, extent = graph.relief
    assert relief.dtype == np.float32 and relief.shape == (20, 30)
    assert extent == (500000.0, 4999800.0, 500300.0, 5000000.0)
    assert np.array_equal(np.isnan(relief), np.isnan(heights))
    assert np.allclose(relief[~np.isnan(relief)], heights[~np.isnan(heights)])

    placement = trelk.place(graph, 3, boundary=graph.candidates)
    svg = placement.svg()
    (x, y, width, height), size, pixels = relief_png(svg)
    assert size == (30, 20)
    assert np.array_equal(pixels[:, :, 1] == 0, np.isnan(heights))  # transparent where there is no data
    assert np.array_equal(pixels[:, :, 0], trelk._trelk.relief_shade(graph.relief))
    # On its extent: 300 m wide, 200 m high at the map's scale, half a cell out from the first point's dot.
    dots = re.findall(r'<circle cx="([^"]+)" cy="([^"]+)" r="[^"]+"/>', svg.split('<g class="grid-points"')[1])
    xs, ys = sorted({float(a) for a, _ in dots}), sorted({float(b) for _, b in dots})
    scale = (xs[-1] - xs[0]) / (graph.candidates[:, 0].max() - graph.candidates[:, 0].min())
    assert width == pytest.approx(300 * scale, abs=0.1) and height == pytest.approx(200 * scale, abs=0.1)
    assert x == pytest.approx(xs[0] - 5 * scale, abs=0.1) and y == pytest.approx(ys[0] - 5 * scale, abs=0.1)
    assert "easting (m)" in svg and "Coordinate system: WGS 84 / UTM zone 32N" in svg
    assert placement._repr_svg_() == svg

    # Pickles keep it: the graph's and a placement's.
    again = pickle.loads(pickle.dumps(graph))
    assert np.array_equal(again.relief[0], relief, equal_nan=True) and again.relief[1] == extent
    assert trelk.place(again, 3, boundary=graph.candidates).svg() == svg
    assert pickle.loads(pickle.dumps(placement)).svg() == svg
    # A graph pickled before it kept a relief loads without one.
    old = trelk.Graph.__new__(trelk.Graph)
    old.__setstate__((graph._native, graph.crs, graph._candidates))
    assert old.relief is None and relief_png(trelk.place(old, 3, boundary=graph.candidates).svg()) is None


def test_the_relief_of_a_model_file_and_of_a_large_model_stays_small():
    graph = trelk.Graph.from_dem(str(DEM), step=10)
    relief, extent = graph.relief
    assert relief.shape == (80, 100)
    assert extent == (400000.0, 5169200.0, 401000.0, 5170000.0)

    large = np.add.outer(np.arange(300.0), np.arange(700.0)) / 10.0
    graph = trelk.Graph.from_dem(large, transform=(0.0, 2.0, 0.0, 600.0, 0.0, -2.0), crs="EPSG:32632", step=100)
    relief, extent = graph.relief
    assert max(relief.shape) == 256 and relief.shape[1] == 256
    assert extent[0] == 0.0 and extent[3] == 600.0 and extent[2] == pytest.approx(1400.0)
    (_, _, _, _), size, _ = relief_png(trelk.place(graph, 2).svg())
    assert size == (relief.shape[1], relief.shape[0])


def test_a_graph_file_with_its_prj_gets_axes_in_metres_but_no_relief(dem_graph, cli, tmp_path):
    graph_path, _ = dem_graph
    graph = trelk.Graph.read(str(graph_path))
    assert graph.relief is None
    placement = trelk.place(graph, 4, optimise=False)
    svg = placement.svg()
    assert "easting (m)" in svg and "northing (m)" in svg
    assert ">Coordinate system: WGS 84 / UTM zone 32N<" in svg
    assert relief_png(svg) is None
    # The command line draws the same map from the same files.
    cli.run(tmp_path / "cli", "--generators", "4", "--graph", str(graph_path), "--map", str(tmp_path / "map.svg"))
    assert (tmp_path / "map.svg").read_text() == svg
    written = placement.write_map(str(tmp_path / "python.svg"))
    assert open(written).read() == svg

    # Without a coordinate system the map stays as it was: corners, no axes, no caption line.
    plain = trelk.place(trelk.Graph.read(str(EXAMPLES / "hills.csv")), 4, optimise=False).svg()
    assert "easting" not in plain and "Coordinate system" not in plain and 'class="corner"' in plain


@pytest.mark.skipif(shutil.which("rsvg-convert") is None, reason="rsvg-convert is not installed")
def test_a_map_with_relief_renders(tmp_path):
    graph = trelk.Graph.from_dem(hill(), transform=TRANSFORM, crs="EPSG:32632", step=3)
    path = trelk.place(graph, 3).write_map(str(tmp_path / "relief.svg"))
    done = subprocess.run(["rsvg-convert", path, "-o", str(tmp_path / "relief.png")], capture_output=True, text=True)
    assert done.returncode == 0 and done.stderr == ""
    assert (tmp_path / "relief.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_plot_shades_the_relief_and_labels_the_axes_in_metres(dem_graph):
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    graph = trelk.Graph.from_dem(hill(), transform=TRANSFORM, crs="EPSG:32632", step=3)
    ax = trelk.place(graph, 3).plot()
    assert ax.get_xlabel() == "easting (m)" and ax.get_ylabel() == "northing (m)"
    [image] = ax.get_images()
    assert tuple(image.get_extent()) == (500000.0, 500300.0, 4999800.0, 5000000.0)
    shade = image.get_array()
    assert shade.shape == (20, 30) and np.array_equal(np.ma.getmaskarray(shade), np.isnan(hill()))
    # The view stays on the points, the relief under them.
    points = graph.candidates
    assert ax.get_xlim()[0] <= points[:, 0].min() and ax.get_xlim()[1] >= points[:, 0].max()
    assert image.get_zorder() < min(c.get_zorder() for c in ax.collections)
    ax.figure.canvas.draw()
    plt.close(ax.figure)

    graph_path, _ = dem_graph
    ax = trelk.place(trelk.Graph.read(str(graph_path)), 3, optimise=False).plot()
    assert ax.get_xlabel() == "easting (m)" and ax.get_images() == []
    plt.close(ax.figure)
    ax = trelk.place(trelk.Graph.read(str(EXAMPLES / "hills.csv")), 3, optimise=False).plot()
    assert ax.get_xlabel() == "x" and ax.get_images() == []
    plt.close(ax.figure)


def forbidden_square(path, x0=500100.0, y0=4999850.0, x1=500200.0, y1=4999950.0):
    """A GeoJSON file of one rectangle in UTM 32N, the hill model's system."""
    ring = [[x0, y0], [x1, y0], [x1, y1], [x0, y1], [x0, y0]]
    path.write_text(json.dumps({"type": "FeatureCollection",
                                "crs": {"type": "name", "properties": {"name": "urn:ogc:def:crs:EPSG::32632"}},
                                "features": [{"type": "Feature", "properties": {},
                                              "geometry": {"type": "Polygon", "coordinates": [ring]}}]}))
    return path


def circles(svg, group):
    """The centres of the circles of the map's group of that class."""
    start = svg.find(f'<g class="{group}"')
    if start < 0:
        return []
    part = svg[start:svg.find("</g>", start)]
    return [(float(x), float(y)) for x, y in re.findall(r'<circle cx="([^"]+)" cy="([^"]+)"', part)]


def path_box(svg, kind):
    d = re.search(rf'<path class="{kind}" d="([^"]+)"', svg).group(1)
    numbers = np.array([float(v) for v in re.findall(r"-?[0-9.]+", d)]).reshape(-1, 2)
    return numbers.min(axis=0), numbers.max(axis=0)


def test_the_maps_of_a_graph_made_with_polygons_draw_them_and_tell_the_candidates_apart(tmp_path):
    square = forbidden_square(tmp_path / "forbidden.geojson")
    graph = trelk.Graph.from_dem(hill(), transform=TRANSFORM, crs="EPSG:32632", step=3, forbidden=str(square))
    placement = trelk.place(graph, 3, boundary=graph.candidates)
    svg = placement.svg()
    for entry in ("candidate point (a sensor may stand here)", "forbidden polygon (no sensor may stand inside)",
                  "grid point where no sensor may stand"):
        assert f">{entry}</text>" in svg
    assert "allowed polygon" not in svg
    black, others = circles(svg, "candidates"), circles(svg, "grid-points")
    assert len(black) == len(graph.candidates)
    assert len(others) == placement._record.graph_points - len(graph.candidates) > 0
    # The points left out are those inside the square, drawn around them.
    low, high = path_box(svg, "forbidden")
    inside = lambda p: low[0] < p[0] < high[0] and low[1] < p[1] < high[1]  # noqa: E731
    assert all(inside(p) for p in others) and not any(inside(p) for p in black)
    assert open(placement.write_map(str(tmp_path / "map.svg"))).read() == svg

    # Pickles keep the polygons and the candidates: the graph's and the placement's.
    assert trelk.place(pickle.loads(pickle.dumps(graph)), 3, boundary=graph.candidates).svg() == svg
    assert pickle.loads(pickle.dumps(placement)).svg() == svg

    # Polygons given to the map itself: a file, or a GeoDataFrame in longitude and latitude, drawn where the
    # file's are; the same map without the graph's polygons has none.
    geopandas = pytest.importorskip("geopandas")
    plain = trelk.Graph.from_dem(hill(), transform=TRANSFORM, crs="EPSG:32632", step=3)
    bare = trelk.place(plain, 3, boundary=graph.candidates)
    assert 'class="polygons"' not in bare.svg() and "candidate point" in bare.svg()
    assert bare.svg(forbidden=str(square)) == svg
    frame = geopandas.read_file(str(square)).to_crs("EPSG:4326")
    given_low, given_high = path_box(bare.svg(forbidden=frame), "forbidden")
    assert np.allclose(given_low, low, atol=0.5) and np.allclose(given_high, high, atol=0.5)
    allowed = bare.svg(allowed=frame.geometry)
    assert ">allowed polygon (sensors stand only inside)</text>" in allowed and 'class="forbidden"' not in allowed
    with pytest.raises(TypeError, match="forbidden must be a path of a vector file or a GeoDataFrame"):
        bare.svg(forbidden=42)
    with pytest.raises(trelk.InputError, match="cannot read the polygons"):
        bare.svg(forbidden=str(tmp_path / "missing.geojson"))


def long_named_utm():
    """UTM 32N's WKT under a long name, as a site's own system may be called."""
    pyproj = pytest.importorskip("pyproj")
    wkt = pyproj.CRS.from_epsg(32632).to_wkt(version="WKT1_GDAL")
    return wkt.replace('"WGS 84 / UTM zone 32N"', '"' + "Survey grid of the upper valley, " * 4 + 'UTM zone 32N"', 1)


def test_a_plainly_saved_plot_keeps_its_caption_and_legend_inside_and_apart(tmp_path):
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import io

    import matplotlib.pyplot as plt

    square = forbidden_square(tmp_path / "forbidden.geojson")
    graph = trelk.Graph.from_dem(hill(), transform=TRANSFORM, crs=long_named_utm(), step=3, forbidden=str(square))
    assert len(trelk._trelk.crs_label(graph.crs)[0]) > 100
    ax = trelk.place(graph, 3, boundary=graph.candidates).plot()
    figure = ax.figure
    figure.savefig(io.BytesIO(), format="png")  # the default bbox: the figure as it is
    renderer = figure.canvas.get_renderer()
    [caption] = [text for text in ax.texts if text.get_gid() == "caption"]
    assert "Coordinate system: Survey grid of the upper valley" in caption.get_text()
    name_lines = caption.get_text().split("Coordinate system: ")[1].split("\nShaded")[0].split("\n")
    assert len(name_lines) > 1 and all(len(line) <= 64 for line in name_lines)  # wrapped
    legend = ax.get_legend()
    labels = [text.get_text() for text in legend.get_texts()]
    assert "forbidden polygon (no sensor may stand inside)" in labels
    assert "candidate point (a sensor may stand here)" in labels
    whole = figure.bbox
    for box in (caption.get_window_extent(renderer), legend.get_window_extent(renderer)):
        assert whole.x0 <= box.x0 and box.x1 <= whole.x1 and whole.y0 <= box.y0 and box.y1 <= whole.y1, box
    assert not caption.get_window_extent(renderer).overlaps(legend.get_window_extent(renderer))
    assert not caption.get_window_extent(renderer).overlaps(ax.xaxis.get_tightbbox(renderer))
    # The polygon is drawn on the axes, the candidates apart from the other points.
    assert [patch.get_gid() for patch in ax.patches if patch.get_gid()] == ["forbidden"]
    [dots] = [c for c in ax.collections if c.get_gid() == "candidates"]
    assert len(dots.get_offsets()) == len(graph.candidates)
    plt.close(figure)
