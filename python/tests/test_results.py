"""Results that flow on: evaluate, coverage, pickles and copies, to_frame, the sweep table in CSV."""

import copy
import io
import pickle

import numpy as np
import pandas as pd
import pytest
import trelk
from conftest import EXAMPLES, run_files


def test_evaluate_of_the_command_lines_layout_gives_its_figures_and_files(cli, generated, tmp_path):
    graph_path, boundary = generated["complete"]
    expected = cli.run(tmp_path / "cli", "--generators", "7", "--graph", str(graph_path), "--boundary",
                       str(boundary))["json"]
    layout = [[loc["x"], loc["y"]] for loc in expected["locations"]]
    graph = trelk.Graph.read(graph_path)
    scored = trelk.evaluate(graph, layout, boundary=str(boundary))
    assert scored.maximum_overlap == expected["maximum_overlap"]
    assert scored.mean_overlap == expected["mean_overlap"]
    assert scored.locations.tolist() == layout and scored.optimisation is None
    scored.write(tmp_path / "py")
    assert run_files(tmp_path / "py")[1:] == run_files(tmp_path / "cli")[1:]
    # The same as a frame of x, y, and from the Placement itself.
    frame = pd.DataFrame(layout, columns=["x", "y"])
    assert trelk.evaluate(graph, frame).mean_overlap == expected["mean_overlap"]
    assert trelk.evaluate(graph, scored).locations.tolist() == layout


def test_evaluate_warns_about_stacked_sensors_and_sensors_off_the_boundary_and_refuses_others():
    graph = trelk.Graph.read(EXAMPLES / "hills.csv")
    with pytest.warns(trelk.TrelkWarning) as caught:
        scored = trelk.evaluate(graph, [[3, 3], [3, 3], [8, 8]], boundary=EXAMPLES / "hills_boundary.csv")
    texts = [str(w.message) for w in caught]
    assert texts == scored.warnings and len(texts) == 2
    assert "(3, 3)" in texts[0] and "not boundary points" in texts[1]
    assert scored.maximum_overlap == 1.0  # two sensors on one location cover the same points
    with pytest.raises(trelk.InputError, match=r"sensor 2 at \(100, 3\), is not a source point"):
        trelk.evaluate(graph, [[3, 3], [100, 3]])
    with pytest.raises(trelk.InputError, match="at least 2"):
        trelk.evaluate(graph, [[3, 3]])


def test_covered_points_are_the_union_of_the_coverage_neighbourhoods(generated):
    graph = trelk.Graph.read(generated["sparse"][0])
    table = trelk.sweep(graph, [2, 6], optimise=False)
    for (_, row), n in zip(table.iterrows(), (2, 6)):
        placement = trelk.place(graph, n, optimise=False)
        union = {tuple(p) for covered in placement._record.coverage for p in covered.tolist()}
        assert placement.covered_points == len(union) > 0
        assert placement.covered_fraction == len(union) / len(placement._record.grid_points)
        assert row["covered_points"] == placement.covered_points
        assert row["covered_fraction"] == placement.covered_fraction


def test_a_placement_pickles_and_copies_equal(generated, tmp_path):
    graph = trelk.Graph.read(generated["complete"][0])
    placement = trelk.place(graph, 5, boundary=str(generated["complete"][1]), optimise=5)
    placement.write_map(tmp_path / "map.svg")
    for other in (pickle.loads(pickle.dumps(placement)), copy.copy(placement), copy.deepcopy(placement)):
        assert other == placement
        assert other.to_dict() == placement.to_dict()
        assert other.svg() == placement.svg()
        assert other.graph.warnings == graph.warnings and len(other.graph) == len(graph)
        other.write(tmp_path / "copy")
        placement.write(tmp_path / "original")
        placement._files["results"] = placement._files["ldm"] = placement._files["qem"] = None
        assert run_files(tmp_path / "copy") == run_files(tmp_path / "original")
    assert placement != trelk.place(graph, 6, optimise=False)
    record_type = type(placement._record)
    for state in [(graph._native, ()), (graph._native,), (graph._native, placement._record.__getstate__()[1][:-1])]:
        with pytest.raises(ValueError, match="not the pickled state of a trelk placement"):
            record_type.__new__(record_type).__setstate__(state)


def test_to_frame_has_one_row_per_sensor():
    graph = trelk.Graph.read(EXAMPLES / "hills.csv")
    placement = trelk.place(graph, 4, optimise=False)
    frame = placement.to_frame()
    assert list(frame.columns) == ["id", "x", "y", "covered_points", "largest_overlap"]
    assert frame["id"].tolist() == ["001", "002", "003", "004"]
    assert frame[["x", "y"]].to_numpy().tolist() == placement.locations.tolist()
    counts = placement.overlap_counts
    assert frame["covered_points"].tolist() == np.diag(counts).tolist()
    assert frame["largest_overlap"].max() == placement.maximum_overlap
    pair = counts[0, 1:].max() / placement.neighbourhood_size
    assert frame["largest_overlap"][0] == pair


def test_the_sweep_table_writes_locations_as_the_command_line_does_and_reads_back(generated):
    graph = trelk.Graph.read(generated["sparse"][0])
    table = trelk.sweep(graph, [2, 3], optimise=False)
    text = table.to_csv(index=False)
    assert len(text.splitlines()) == 3  # a header and one line per row
    back = pd.read_csv(io.StringIO(text))
    for (_, row), written in zip(table.iterrows(), back["locations"]):
        expected = ";".join(f"{x} {y}" for x, y in row["locations"].points.tolist())
        assert written == expected == row["locations"]
        assert trelk.SensorLocations(written).points.tolist() == row["locations"].points.tolist()
    assert pickle.loads(pickle.dumps(table)).equals(table)
