"""Graphs out: Graph.write (CSV, gzip, zstd, with the .prj) and Graph.to_frame, read back as the same graph."""

import gzip

import numpy as np
import pytest
import trelk
from conftest import DEM, EXAMPLES


def rows_of(text):
    return sorted(tuple(float(v) for v in line.split(",")) for line in text.splitlines()[1:])


def same_placements(a, b, boundary=None):
    for optimise in (False, None):
        mine = trelk.place(a, 6, boundary=boundary, optimise=optimise)
        theirs = trelk.place(b, 6, boundary=boundary, optimise=optimise)
        assert mine.locations.tolist() == theirs.locations.tolist()
        assert np.array_equal(mine.overlap_counts, theirs.overlap_counts)
        assert np.array_equal(mine.qem, theirs.qem) and np.array_equal(mine.ldm, theirs.ldm)


@pytest.mark.parametrize("name", ["g.csv", "g.csv.gz", "g.CSV.ZST"])
def test_a_written_graph_reads_back_as_the_same_graph_with_its_system(dem_graph, tmp_path, name):
    built = trelk.Graph.from_dem(str(DEM), step=10, threads=2)
    path = tmp_path / name
    assert built.write(path) == str(path)
    read = trelk.Graph.read(str(path))
    assert (len(read), read.source_points, read.crs) == (len(built), built.source_points, built.crs)
    assert (tmp_path / "g.prj").read_text() == (dem_graph[0].parent / "g.prj").read_text()
    same_placements(built, read, boundary=built.candidates)
    if name.endswith(".gz"):
        assert path.read_bytes()[:2] == b"\x1f\x8b"
        # The rows are trelk-graph's, in another order.
        assert rows_of(gzip.decompress(path.read_bytes()).decode()) == rows_of(dem_graph[0].read_text())
    if name.endswith(".ZST"):
        assert path.read_bytes()[:4] == b"\x28\xb5\x2f\xfd"
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted([name, "g.prj"])


def test_the_frame_of_a_graph_rebuilds_it():
    graph = trelk.Graph.read(str(EXAMPLES / "hills.csv"))
    frame = graph.to_frame()
    assert list(frame.columns) == ["x1", "y1", "x2", "y2", "qem", "linear"] and len(frame) == len(graph)
    assert frame.dtypes.tolist() == [np.int64] * 4 + [np.float64] * 2
    text = (EXAMPLES / "hills.csv").read_text()
    assert sorted(map(tuple, frame.to_numpy().tolist())) == rows_of(text)
    again = trelk.Graph.from_dataframe(frame)
    same_placements(graph, again, boundary=str(EXAMPLES / "hills_boundary.csv"))


def test_graph_files_refused(tmp_path):
    graph_path = tmp_path / "g.csv"
    graph_path.write_bytes((EXAMPLES / "hills.csv").read_bytes())
    graph = trelk.Graph.read(str(graph_path))
    with pytest.raises(trelk.OutputError, match="is the graph file"):
        graph.write(graph_path)
    with pytest.raises(trelk.OutputError, match="is a folder"):
        graph.write(tmp_path)
    with pytest.raises(ValueError, match=r"ends in .csv, .csv.gz or .csv.zst"):
        graph.write(tmp_path / "g.txt")
    assert [p.name for p in tmp_path.iterdir()] == ["g.csv"]
    # A graph without a coordinate system writes no .prj.
    graph.write(tmp_path / "h.csv")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["g.csv", "h.csv"]


def test_the_models_own_prj_is_kept_or_never_overwritten(tmp_path):
    # site.prj is the .prj GDAL reads beside site.tif and the one of site.csv.
    model = tmp_path / "site.tif"
    model.write_bytes(DEM.read_bytes())
    prj = tmp_path / "site.prj"
    prj.write_text("EPSG:32633")
    graph = trelk.Graph.from_dem(str(model), step=20)  # the GeoTIFF's own system, UTM 32N
    with pytest.raises(trelk.OutputError, match=r'"[^"]*site.prj" is also the terrain model\'s side file .* another '
                                                r"path so that it is not overwritten"):
        graph.write(tmp_path / "site.csv")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["site.prj", "site.tif"]
    assert prj.read_text() == "EPSG:32633"
    prj.write_text("EPSG:32632")
    graph.write(tmp_path / "site.csv")
    assert prj.read_text() == "EPSG:32632" and trelk.Graph.read(str(tmp_path / "site.csv")).crs == "EPSG:32632"

