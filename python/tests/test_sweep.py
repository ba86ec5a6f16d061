"""Sweeps: every row equals a single run, on this machine and on a Dask cluster."""

import math
import time

import numpy as np
import pandas as pd
import pytest
import trelk


def assert_row_is_the_single_run(row, placement):
    assert row["generators"] == placement.generators
    assert row["neighbourhood_size"] == placement.neighbourhood_size
    assert row["maximum_overlap"] == placement.maximum_overlap
    assert row["mean_overlap"] == placement.mean_overlap
    assert row["locations"].points.tolist() == placement.locations.tolist()
    assert row["covered_points"] == placement.covered_points
    assert row["warnings"] == placement.placement_warnings
    assert row["seconds"] > 0
    if placement.optimisation is None:
        assert math.isnan(row["lower_bound"]) and row["proven_optimal"] is None
        assert math.isnan(row["mean_lower_bound"])
    else:
        assert row["lower_bound"] == placement.optimisation.lower_bound
        assert row["proven_optimal"] == placement.optimisation.proven_optimal
        assert row["mean_lower_bound"] == placement.optimisation.mean_lower_bound


def test_every_row_of_a_sweep_equals_a_single_run(generated):
    graph_path, boundary = generated["complete"]
    graph = trelk.Graph.read(graph_path)
    counts = [2, 3, 5, 8, 13, 21]
    table = trelk.sweep(graph, counts, boundary=str(boundary))
    assert list(table.columns) == trelk.SWEEP_COLUMNS
    assert table["generators"].tolist() == counts
    for (_, row), n in zip(table.iterrows(), counts):
        assert_row_is_the_single_run(row, trelk.place(graph, n, boundary=str(boundary)))


def test_an_optimised_sweep_with_kept_locations_equals_single_runs(generated):
    graph = trelk.Graph.read(generated["sparse"][0])
    keep = np.array([[4, 4]])
    table = trelk.sweep(graph, range(3, 6), optimise=20, keep=keep, workers=2, threads=1)
    for _, row in table.iterrows():
        single = trelk.place(graph, row["generators"], optimise=20, keep=keep)
        assert_row_is_the_single_run(row, single)
        assert row["locations"].points[0].tolist() == [4, 4]


def test_a_failing_count_leaves_the_other_rows_or_stops_the_sweep_when_asked(generated):
    graph = trelk.Graph.read(generated["sparse"][0])
    with pytest.warns(trelk.TrelkWarning, match="76 sensors: the graph has 150 source points, too few"):
        table = trelk.sweep(graph, [4, 76, 5], optimise=False)
    assert table["generators"].tolist() == [4, 76, 5]
    assert table["error"].isna().tolist() == [True, False, True]
    assert "too few for 76 generators" in table["error"][1]
    assert math.isnan(table["maximum_overlap"][1]) and table["maximum_overlap"][[0, 2]].notna().all()
    assert table["maximum_overlap"][2] == trelk.place(graph, 5, optimise=False).maximum_overlap
    with pytest.raises(trelk.InputError, match="too few for 76 generators"):
        trelk.sweep(graph, [4, 76, 5], errors="raise")


def test_a_range_whose_largest_count_does_not_fit_is_refused_before_anything_is_built(generated):
    graph = trelk.Graph.read(generated["sparse"][0])
    started = time.monotonic()
    with pytest.raises(trelk.InputError, match="too few for 1000000000 generators .each needs two., the largest count "
                                               "of the sweep; the largest count allowed is 75"):
        trelk.sweep(graph, range(2, 10**9 + 1), optimise=False)
    assert time.monotonic() - started < 5  # nothing listed, nothing placed


def test_the_sweep_plot_shows_both_overlaps_and_the_line_at_a_quarter(generated):
    import matplotlib

    matplotlib.use("Agg")
    graph = trelk.Graph.read(generated["sparse"][0])
    table = trelk.sweep(graph, range(2, 7), progress=True)
    # One count without the optimiser: its bound is unproven (NaN), and one
    # proven at 0 proves nothing: neither is drawn.
    table = pd.concat([table, trelk.sweep(graph, [7], optimise=False)], ignore_index=True)
    table.loc[0, "lower_bound"] = 0.0
    ax = trelk.plot_sweep(table)
    lines = {line.get_label(): line for line in ax.get_lines()}
    assert list(lines["largest pairwise overlap"].get_ydata()) == table["maximum_overlap"].tolist()
    assert list(lines["mean pairwise overlap"].get_ydata()) == table["mean_overlap"].tolist()
    quarter = [line for label, line in lines.items() if label.startswith("0.25")]
    assert len(quarter) == 1 and list(quarter[0].get_ydata()) == [0.25, 0.25]
    bound = lines["proven lower bound on the largest"]
    proven = table[table["lower_bound"] > 0]
    assert 0 < len(proven) < len(table)
    assert list(bound.get_xdata()) == proven["generators"].tolist()
    assert list(bound.get_ydata()) == proven["lower_bound"].tolist()
    # The legend stands right of the axes, off the data and the 0.25 line.
    ax.figure.canvas.draw()
    legend = ax.get_legend().get_window_extent()
    assert legend.x0 >= ax.get_window_extent().x1


@pytest.mark.parametrize("processes", [False, True])
def test_a_dask_sweep_equals_the_local_one(generated, processes):
    distributed = pytest.importorskip("distributed")
    graph_path, boundary = generated["sparse"]
    graph = trelk.Graph.read(graph_path)
    counts = range(2, 9)
    local = trelk.sweep(graph, counts, boundary=str(boundary))
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=processes, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        scattered = trelk.sweep(graph, counts, boundary=str(boundary), client=client)
        from_path = trelk.sweep(str(graph_path), counts, boundary=np.loadtxt(boundary, delimiter=",", skiprows=1),
                                client=client)
    for table in (scattered, from_path):
        assert table.drop(columns=["seconds"]).equals(local.drop(columns=["seconds"]))


def png_texts(path):
    """The tEXt entries of a PNG file, by keyword."""
    import struct

    data, at, texts = path.read_bytes(), 8, {}
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"tEXt":
            keyword, _, text = data[at + 8:at + 8 + length].partition(b"\0")
            texts[keyword.decode("latin-1")] = text.decode("latin-1")
        elif kind == b"IHDR":
            texts["size"] = struct.unpack(">II", data[at + 8:at + 16])
        at += 12 + length
    return texts


def test_the_readmes_sweep_picture_is_what_the_example_beside_it_draws(tmp_path):
    pytest.importorskip("matplotlib")
    import json
    import subprocess
    import sys

    from conftest import EXAMPLES, ROOT

    # The README's code and the example script make the same sweep.
    call = "trelk.sweep(graph, range(2, 17), boundary="
    assert call in (ROOT / "README.md").read_text() and call in (EXAMPLES / "hills.py").read_text()
    subprocess.run([sys.executable, str(EXAMPLES / "hills.py"), str(tmp_path)], check=True, capture_output=True)
    committed, made = png_texts(EXAMPLES / "hills_sweep.png"), png_texts(tmp_path / "hills_sweep.png")
    assert committed["Source"] == "examples/hills.py" and committed["size"] == made["size"]
    # The figures the picture shows are those a sweep gives today, to the last bit.
    assert json.loads(committed["Comment"]) == json.loads(made["Comment"])
    table = pd.read_csv(tmp_path / "sweep.csv")
    assert json.loads(made["Comment"])["maximum_overlap"] == table["maximum_overlap"].tolist()
    # Drawn by the same matplotlib, the pictures are alike pixel for pixel, give or take the fonts' rendering.
    if committed["Software"] == made["Software"]:
        from matplotlib.testing.compare import compare_images

        assert compare_images(str(EXAMPLES / "hills_sweep.png"), str(tmp_path / "hills_sweep.png"), tol=2) is None
