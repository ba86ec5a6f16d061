"""DataFrames are read by column names: any order, the tool's own names, a mapping, nullable columns."""

import pandas as pd
import pytest
import trelk
from conftest import EXAMPLES, run_files

BOUNDARY = EXAMPLES / "hills_boundary.csv"


@pytest.fixture(scope="module")
def expected(tmp_path_factory):
    """The placement of the example file itself (files without the processing time)."""
    directory = tmp_path_factory.mktemp("file")
    trelk.place(trelk.Graph.read(EXAMPLES / "hills.csv"), 5, boundary=str(BOUNDARY), optimise=False).write(directory)
    return run_files(directory)


def placement_files(frame, tmp_path, boundary=str(BOUNDARY), **options):
    graph = trelk.Graph.from_dataframe(frame, **options)
    trelk.place(graph, 5, boundary=boundary, optimise=False).write(tmp_path)
    return run_files(tmp_path)


FILE = pd.read_csv(EXAMPLES / "hills.csv")  # the tool's own names
SHORT = FILE.set_axis(["x1", "y1", "x2", "y2", "qem", "linear"], axis=1)


@pytest.mark.parametrize("frame,options", [
    (FILE[["x2", "y2", "x1", "y1", "linear_distance", "quasimetric_embedding_distance"]], {}),
    (SHORT[["linear", "qem", "y2", "x2", "y1", "x1"]], {}),
    (FILE.set_axis(["X1", "Y1", "X2", "Y2", "Quasimetric Embedding Distance", "Linear Distance"], axis=1), {}),
    (SHORT.rename(columns={"x1": "sx", "y1": "sy"})[["sy", "sx", "x2", "y2", "qem", "linear"]],
     {"columns": {"sx": "x1", "sy": "y1"}}),
    (SHORT.astype({"x1": "Int64", "y1": "Int64", "x2": "Int32", "y2": "Int64", "qem": "Float64",
                   "linear": "Float64"}), {}),
], ids=["file-names-reordered", "short-names-reordered", "dialogue-names", "mapped", "nullable"])
def test_named_columns_in_any_order_give_the_files_placement(frame, options, tmp_path, expected):
    assert placement_files(frame, tmp_path, **options) == expected


def test_position_only_for_six_unknown_names_with_a_warning(tmp_path, expected):
    unnamed = FILE.set_axis(list("abcdef"), axis=1)
    with pytest.warns(trelk.TrelkWarning, match="taken by position"):
        assert placement_files(unnamed, tmp_path) == expected
    with pytest.raises(ValueError, match="lacks the columns x1"):
        trelk.Graph.from_dataframe(SHORT.rename(columns={"x1": "a"}))
    with pytest.raises(ValueError, match="two columns for qem"):
        trelk.Graph.from_dataframe(SHORT.assign(quasimetric_embedding_distance=SHORT["qem"]))
    missing = SHORT.astype({"x1": "Int64"})
    missing.loc[3, "x1"] = pd.NA
    with pytest.raises(trelk.InputError, match="row 3, column x1: nan is not a whole number"):
        trelk.Graph.from_dataframe(missing)


def test_boundary_and_keep_frames_are_read_by_x_and_y(tmp_path, expected):
    graph = trelk.Graph.read(EXAMPLES / "hills.csv")
    ring = pd.read_csv(BOUNDARY)
    swapped = ring[["y", "x"]]
    by_frame = trelk.place(graph, 5, boundary=swapped, optimise=False)
    by_frame.write(tmp_path)
    assert run_files(tmp_path) == expected
    keep = pd.DataFrame({"y": [9], "x": [0]})
    assert trelk.place(graph, 4, keep=keep).locations[0].tolist() == [0, 9]
