"""Progress bars end at 100 % of what they measure and draw without a warning."""

import warnings

import trelk
from conftest import EXAMPLES


def test_bars_end_at_100_percent_and_functions_get_stages_and_percentages(capsys):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        graph = trelk.Graph.read(EXAMPLES / "hills.csv", progress=True)
        trelk.place(graph, 4, progress=True)
        trelk.sweep(graph, [2, 3], progress=True, optimise=False)
    bars = capsys.readouterr().err.replace("\r", "\n")
    finals = [line for line in bars.splitlines() if line.strip()]
    assert any(line.startswith("reading the graph: 100%") for line in finals)
    assert any(line.startswith("placing 4 sensors: 100%") for line in finals)
    assert finals[-1].startswith("sweep: 100%|")
