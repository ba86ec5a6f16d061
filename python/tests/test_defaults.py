"""place()'s default keeps the user's constraints; warnings are raised as TrelkWarning, once per call."""

import warnings

import numpy as np
import pytest
import trelk
from conftest import EXAMPLES

HILLS = EXAMPLES / "hills.csv"
BOUNDARY = EXAMPLES / "hills_boundary.csv"


def recorded(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    return result, [str(w.message) for w in caught if issubclass(w.category, trelk.TrelkWarning)]


def test_the_default_keeps_the_boundary_and_distinct_sensors_and_beats_the_search():
    graph = trelk.Graph.read(HILLS)
    boundary = set(map(tuple, np.loadtxt(BOUNDARY, delimiter=",", skiprows=1, dtype=int).tolist()))
    search, raised = recorded(lambda: trelk.place(graph, 16, boundary=str(BOUNDARY), optimise=False))
    assert (8, 8) in set(map(tuple, search.locations.tolist()))  # the search leaves one sensor off it
    assert raised == search.warnings and any("not boundary points: (8, 8)" in w for w in raised)
    default, raised = recorded(lambda: trelk.place(graph, 16, boundary=str(BOUNDARY)))
    locations = set(map(tuple, default.locations.tolist()))
    assert len(locations) == 16 and locations <= boundary
    assert raised == [] and default.warnings == []
    o = default.optimisation
    assert o.literal_comparable is False  # the search's placement is off the boundary
    assert default.maximum_overlap <= search.maximum_overlap
    # Kept locations are held.
    kept = trelk.place(graph, 6, keep=[[0, 0], [9, 9]])
    assert kept.locations[:2].tolist() == [[0, 0], [9, 9]]


def test_the_default_is_never_worse_than_a_comparable_search_and_repeats_itself(generated):
    graph = trelk.Graph.read(generated["complete"][0])
    for n in (3, 8):
        search = trelk.place(graph, n, optimise=False)
        default = trelk.place(graph, n)
        assert default.optimisation.literal_comparable
        assert default.optimisation.literal["maximum_overlap"] == search.maximum_overlap
        assert default.maximum_overlap <= search.maximum_overlap
        assert default.optimisation.stopped_by in ("proof", "work budget")
        assert trelk.place(graph, n).locations.tolist() == default.locations.tolist()


def test_a_boundary_too_small_for_distinct_sensors_is_an_error_by_default(tmp_path):
    graph = trelk.Graph.read(HILLS)
    two = np.array([[3, 3], [6, 6]])
    with pytest.raises(trelk.InputError, match="only 2 candidate locations"):
        trelk.place(graph, 4, boundary=two)
    search, raised = recorded(lambda: trelk.place(graph, 4, boundary=two, optimise=False))
    assert any("not boundary points" in w for w in raised)


def test_graph_warnings_are_raised_by_the_call_that_reads_the_graph(tmp_path):
    text = "x1,y1,x2,y2,qem,linear\n0,0,1,0,1,1\n0,0,1,0,2,2\n1,0,0,0,inf,1\n0,1,0,0,1,1\n0,0,0,1,1,1\n1,1,0,0,1,1\n"
    (tmp_path / "g.csv").write_text(text)
    graph, raised = recorded(lambda: trelk.Graph.read(tmp_path / "g.csv"))
    assert raised == graph.warnings and len(raised) == 2
    placement, raised = recorded(lambda: trelk.place(graph, 2, optimise=False))
    assert graph.warnings[0] in placement.warnings and not set(raised) & set(graph.warnings)
