"""place() against the command line: the same files, report, map and warnings."""

import copy

import numpy as np
import pytest
import trelk
from conftest import EXAMPLES, run_files


def comparable(report, directory):
    """The JSON report without what differs between two runs of the same
    placement: the processing time, the optimiser's seconds and the output
    directory in the file paths."""
    report = copy.deepcopy(report)
    report["processing_time_ms"] = "<ms>"
    if "optimisation" in report:
        report["optimisation"]["seconds"] = "<s>"
    report["files"] = {k: None if v is None else v.replace(str(directory) + "/", "<dir>/")
                       for k, v in report["files"].items()}
    return report


# (graph, boundary given, generators, optimise seconds or False for the search alone, keep file text)
CASES = [
    ("hills", True, 4, False, None),
    ("hills", False, 7, False, None),
    ("hills", True, 3, 20, "x,y\n2,0\n"),
    ("complete", True, 6, False, None),
    ("complete", False, 12, False, None),
    ("complete", False, 5, 20, "x,y\n3,4\n10,10\n"),
    ("sparse", True, 5, False, None),
    ("sparse", False, 9, 20, None),
]


@pytest.mark.parametrize("name,with_boundary,generators,optimise,keep_text", CASES)
def test_place_writes_the_command_lines_files_and_report(cli, generated, tmp_path, name, with_boundary, generators,
                                                         optimise, keep_text):
    if name == "hills":
        graph_path, boundary_path = EXAMPLES / "hills.csv", EXAMPLES / "hills_boundary.csv"
    else:
        graph_path, boundary_path = generated[name]
    arguments = ["--generators", str(generators), "--graph", str(graph_path), "--map", str(tmp_path / "cli.svg")]
    boundary = str(boundary_path) if with_boundary else None
    keep = None
    if boundary:
        arguments += ["--boundary", boundary]
    if optimise is not False:
        arguments += [f"--optimise={optimise}"]
    if keep_text is not None:
        keep = tmp_path / "keep.csv"
        keep.write_text(keep_text)
        keep = str(keep)
        arguments += ["--keep", keep]
    expected = cli.run(tmp_path / "cli", *arguments)

    graph = trelk.Graph.read(str(graph_path))
    placement = trelk.place(graph, generators, boundary=boundary, optimise=optimise, keep=keep)
    placement.write(tmp_path / "py")
    assert run_files(tmp_path / "py") == run_files(tmp_path / "cli")
    report = placement.to_dict()
    report["files"]["map"] = str(tmp_path / "cli.svg")  # the command line drew the map
    assert comparable(report, tmp_path / "py") == comparable(expected["json"], tmp_path / "cli")
    assert placement.svg() == (tmp_path / "cli.svg").read_text()
    assert [f"Warning: {w}" for w in placement.warnings] == [
        line for line in expected["stderr"].splitlines() if line.startswith("Warning: ")]

    # The arrays describe the reported placement.
    n = generators
    locations = placement.locations
    assert locations.shape == (n, 2) and locations.dtype.kind == "i"
    assert [[loc["x"], loc["y"]] for loc in expected["json"]["locations"]] == locations.tolist()
    counts = placement.overlap_counts
    assert counts.shape == (n, n) and (counts == counts.T).all()
    upper = counts[np.triu_indices(n, 1)] / placement.neighbourhood_size
    assert upper.max() == pytest.approx(placement.maximum_overlap, rel=1e-12)
    assert upper.mean() == pytest.approx(placement.mean_overlap, rel=1e-9)
    ldm_lines = (tmp_path / "cli" / "config.ldm").read_text().splitlines()[1:]
    assert np.allclose(placement.ldm, [[float(v) for v in line.split(",")] for line in ldm_lines], rtol=1e-5)
    qem_lines = (tmp_path / "cli" / "config.qem").read_text().splitlines()[1:]
    assert np.allclose(placement.qem, [[float(v) for v in line.split(",")] for line in qem_lines], rtol=1e-5)
    if optimise is False:
        assert placement.optimisation is None
    else:
        o = placement.optimisation
        assert o.stopped_by in ("proof", "work budget", "time limit")
        assert o.lower_bound <= placement.maximum_overlap + 1e-12
        assert o.sum_proven_optimal is report["optimisation"]["sum_proven_optimal"]
        assert o.mean_lower_bound == report["optimisation"]["mean_lower_bound"]
        assert o.mean_lower_bound <= placement.mean_overlap
        if o.sum_proven_optimal:
            assert o.mean_lower_bound == placement.mean_overlap
        if keep is None:  # kept locations may cost overlap the search's answer did not pay
            assert o.literal["maximum_overlap"] >= placement.maximum_overlap


def test_counts_on_one_graph_equal_fresh_graphs_in_any_order(generated, tmp_path):
    graph_path, boundary = generated["complete"]
    graph = trelk.Graph.read(graph_path)
    shared = {n: trelk.place(graph, n, boundary=str(boundary), optimise=False) for n in (9, 2, 14, 5)}
    for n, placement in shared.items():
        fresh = trelk.place(trelk.Graph.read(graph_path), n, boundary=str(boundary), optimise=False)
        placement.write(tmp_path / f"shared{n}")
        fresh.write(tmp_path / f"fresh{n}")
        assert run_files(tmp_path / f"shared{n}") == run_files(tmp_path / f"fresh{n}")
        assert (placement.overlap_counts == fresh.overlap_counts).all()


def test_boundary_and_keep_as_arrays_equal_their_files(generated, tmp_path):
    graph_path, boundary_path = generated["complete"]
    graph = trelk.Graph.read(graph_path)
    ring = np.loadtxt(boundary_path, delimiter=",", skiprows=1, dtype=np.int64)
    (tmp_path / "keep.csv").write_text("x,y\n7,7\n0,13\n")
    by_file = trelk.place(graph, 5, boundary=str(boundary_path), optimise=20, keep=str(tmp_path / "keep.csv"))
    by_array = trelk.place(graph, 5, boundary=ring.astype(float), optimise=20, keep=[[7, 7], [0, 13]])
    assert by_file.locations[:2].tolist() == [[7, 7], [0, 13]]
    assert by_array.locations.tolist() == by_file.locations.tolist()
    assert by_array.maximum_overlap == by_file.maximum_overlap
    assert by_array.mean_overlap == by_file.mean_overlap


def test_placement_draws_its_map_and_shows_in_a_notebook(tmp_path):
    import matplotlib

    matplotlib.use("Agg")
    placement = trelk.place(trelk.Graph.read(EXAMPLES / "hills.csv"), 4, boundary=str(EXAMPLES / "hills_boundary.csv"),
                            optimise=False)
    ax = placement.plot()
    labels = sorted(t.get_text() for t in ax.texts if t.get_text().startswith("00"))
    assert labels == ["001", "002", "003", "004"]
    ax.figure.savefig(tmp_path / "map.png")
    assert (tmp_path / "map.png").stat().st_size > 1000
    assert placement._repr_svg_().startswith("<?xml")
    html = placement._repr_html_()
    assert "<svg" in html and "0.166667" in html
    assert "maximum overlap 0.166667" in repr(placement)


def test_a_search_slower_than_the_optimisers_limit_is_left_out(cli, tmp_path):
    # The hills graph's search is estimated at 0.000697 s: over a limit of 0.0006 s.
    graph = trelk.Graph.read(EXAMPLES / "hills.csv")
    with pytest.warns(trelk.TrelkWarning, match="the search was not run: its queue of 9900 candidate pairs") as caught:
        placement = trelk.place(graph, 4, optimise=0.0006)
    done = cli.run(tmp_path / "cli", "--generators", "4", "--graph", str(EXAMPLES / "hills.csv"), "--optimise=0.0006")
    assert done["json"]["warnings"] == [str(w.message) for w in caught] == placement.warnings
    optimisation = placement.optimisation
    assert (optimisation.literal["maximum_overlap"], optimisation.literal["mean_overlap"]) == (None, None)
    assert len(optimisation.literal["locations"]) == 0
    assert not optimisation.literal_comparable
    assert optimisation.literal_incomparable_reason == "the search was not run (see the warnings)"
    assert placement.to_dict()["optimisation"]["literal"] is None
    assert len({tuple(p) for p in placement.locations.tolist()}) == 4
    assert copy.deepcopy(placement).optimisation == optimisation
