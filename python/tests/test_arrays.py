"""Graphs from arrays and DataFrames equal the graph of the file holding the same rows."""

import pickle

import numpy as np
import pandas as pd
import pytest
import trelk
from conftest import EXAMPLES, run_files


def answers(graph, tmp_path, name, counts=(2, 4, 9), boundary=None):
    """The files of a few placements on the graph."""
    files = []
    for n in counts:
        trelk.place(graph, n, boundary=boundary, optimise=False).write(tmp_path / f"{name}{n}")
        files.append(run_files(tmp_path / f"{name}{n}"))
    return files


def test_arrays_and_dataframe_of_the_example_equal_its_file(tmp_path):
    frame = pd.read_csv(EXAMPLES / "hills.csv")
    by_file = trelk.Graph.read(EXAMPLES / "hills.csv")
    by_frame = trelk.Graph.from_dataframe(frame)
    columns = [frame.iloc[:, i].to_numpy() for i in range(6)]
    by_arrays = trelk.Graph.from_arrays(*columns)
    assert len(by_frame) == len(by_arrays) == len(by_file) == len(frame)
    assert by_frame.source_points == by_arrays.source_points == by_file.source_points == 100
    assert by_arrays.path is None and by_file.path == str(EXAMPLES / "hills.csv")
    boundary = str(EXAMPLES / "hills_boundary.csv")
    expected = answers(by_file, tmp_path, "file", boundary=boundary)
    assert answers(by_arrays, tmp_path, "arrays", boundary=boundary) == expected
    assert answers(by_frame, tmp_path, "frame", boundary=boundary) == expected
    # Named columns are taken by name, in any order.
    named = frame.set_axis(["x1", "y1", "x2", "y2", "qem", "linear"], axis=1)
    shuffled = named[["qem", "linear", "x1", "y1", "x2", "y2"]]
    assert answers(trelk.Graph.from_dataframe(shuffled), tmp_path, "named", boundary=boundary) == expected


def test_rows_the_reader_drops_are_dropped_and_float_coordinates_taken(tmp_path):
    rng = np.random.default_rng(5)
    points = [(x, y) for x in range(-3, 5) for y in range(2, 8)]
    rows = []
    for i, (x1, y1) in enumerate(points):
        for j, (x2, y2) in enumerate(points):
            qem = float(rng.choice([0.5, 1.25, 2.0, 3.1])) * (1 + ((i * 7 + j) % 5))  # ties on purpose
            rows.append((x1, y1, x2, y2, qem, float(np.hypot(x2 - x1, y2 - y1))))
    rows[3] = rows[3][:4] + (0.0, 1.0)          # dropped: not above 0
    rows[10] = rows[10][:4] + (-2.5, 1.0)       # dropped
    rows[30] = rows[30][:4] + (float("inf"), 1.0)  # kept
    rows[40] = rows[40][:5] + (float("-inf"),)  # kept
    text = "x1,y1,x2,y2,qem,linear\n" + "".join(
        f"{a},{b},{c},{d},{q!r},{lin!r}\n" for a, b, c, d, q, lin in rows)
    (tmp_path / "g.csv").write_text(text)
    columns = list(map(np.array, zip(*rows)))
    by_file = trelk.Graph.read(tmp_path / "g.csv")
    by_arrays = trelk.Graph.from_arrays(*[c.astype(float) for c in columns])  # whole numbers as floats
    assert len(by_arrays) == len(by_file) == len(rows) - 2
    assert answers(by_arrays, tmp_path, "arrays", counts=(2, 3, 6, 11)) == \
        answers(by_file, tmp_path, "file", counts=(2, 3, 6, 11))


def test_a_graph_pickles_to_the_same_graph(tmp_path):
    graph = trelk.Graph.read(EXAMPLES / "hills.csv")
    copy = pickle.loads(pickle.dumps(graph))
    assert (copy.path, len(copy), copy.source_points) == (graph.path, len(graph), graph.source_points)
    assert answers(copy, tmp_path, "copy") == answers(graph, tmp_path, "graph")


@pytest.mark.parametrize("column,value,message", [
    (0, 2**31, "the arrays, row 2, column x1: 2147483648 is out of range (expected a whole number from "
               "-2147483648 to 2147483647)."),
    (3, -2**31 - 1, "the arrays, row 2, column y2: -2147483649 is out of range (expected a whole number from "
                    "-2147483648 to 2147483647)."),
    (1, 2.5, "the arrays, row 2, column y1: 2.5 is not a whole number (expected a whole number from -2147483648 "
             "to 2147483647)."),
    (2, float("nan"), "the arrays, row 2, column x2: nan is not a whole number (expected a whole number from "
                      "-2147483648 to 2147483647)."),
    (4, 5e-324, "the arrays, row 2, column qem: 5e-324 is out of range (expected a decimal number within the "
                "range of a double)."),
    (5, float("nan"), "the arrays, row 2, column linear: NaN (not a number), which no distance can be; an "
                      "unreachable target is inf."),
])
def test_values_no_file_could_hold_raise_input_error_naming_row_and_column(column, value, message):
    base = [[0, 0, 1, 1], [0, 1, 0, 1], [1, 1, 0, 0], [1, 0, 1, 0], [1.0, 2.0, 3.0, 4.0], [1.0, 1.0, 1.0, 1.0]]
    base[column][2] = value
    columns = [np.array(values) for values in base]
    with pytest.raises(trelk.InputError) as raised:
        trelk.Graph.from_arrays(*columns)
    assert str(raised.value) == message
    assert (raised.value.row, raised.value.column, raised.value.file, raised.value.line) == (
        2, ["x1", "y1", "x2", "y2", "qem", "linear"][column], None, None)


def test_arrays_without_a_usable_row_and_of_unequal_length_are_refused():
    with pytest.raises(trelk.InputError, match="the arrays hold no row with a quasimetric embedding distance above 0"):
        trelk.Graph.from_arrays([0], [0], [1], [0], [0.0], [1.0])
    with pytest.raises(ValueError, match="one length"):
        trelk.Graph.from_arrays([0, 1], [0], [1], [0], [1.0], [1.0])
    with pytest.raises(ValueError, match="lacks the columns x1, y1, x2, y2, qem, linear"):
        trelk.Graph.from_dataframe(pd.DataFrame({"a": [1], "b": [2]}))
