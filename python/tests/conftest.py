"""Shared fixtures: the command line to compare with, example and generated graphs."""

import json
import os
import pathlib
import subprocess
import sys

import pytest
import trelk

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
DEM = EXAMPLES / "hills_dem.tif"


def pytest_configure(config):
    # The tests drive the installed package, never the sources beside them.
    installed = pathlib.Path(trelk.__file__).resolve()
    assert ROOT not in installed.parents, f"trelk imported from the checkout: {installed}"


@pytest.fixture(scope="session")
def trelk_binary():
    binary = pathlib.Path(os.environ.get("TRELK_BINARY", ROOT / "build" / "trelk"))
    assert binary.is_file(), f"the command line {binary} is not built (set TRELK_BINARY)"
    return binary


def make_graph(directory, name, *options):
    """tools/make_graph.py into directory: the graph and, when asked, a boundary file."""
    graph = directory / f"{name}.csv"
    command = [sys.executable, str(ROOT / "tools" / "make_graph.py"), "--output", str(graph), *options]
    subprocess.run(command, check=True)
    return graph


@pytest.fixture(scope="session")
def generated(tmp_path_factory):
    """Small generated graphs: (graph, boundary or None) by name. The sparse one keeps
    80 targets per point, enough for the K = 74 of two sensors."""
    directory = tmp_path_factory.mktemp("graphs")
    graphs = {}
    graphs["complete"] = (make_graph(directory, "complete", "--points", "196", "--seed", "4",
                                     "--boundary", str(directory / "ring.csv")), directory / "ring.csv")
    graphs["sparse"] = (make_graph(directory, "sparse", "--points", "150", "--seed", "9", "--neighbours", "80",
                                   "--boundary", str(directory / "sample.csv"), "--boundary-mode", "sample",
                                   "--boundary-count", "30"), directory / "sample.csv")
    return graphs


class CommandLine:
    """Runs the command line in batch mode and collects what it wrote."""

    def __init__(self, binary):
        self.binary = binary

    def run(self, directory, *arguments, check=True):
        directory = pathlib.Path(directory)
        directory.mkdir(parents=True, exist_ok=True)
        report = directory / "run.json"
        command = [str(self.binary), "--quiet", "--output-dir", str(directory), "--json", str(report), *arguments]
        done = subprocess.run(command, capture_output=True, text=True)
        if check:
            assert done.returncode == 0, done.stderr
        result = {"status": done.returncode, "stderr": done.stderr}
        if report.exists():
            result["json"] = json.loads(report.read_text())
        return result


@pytest.fixture(scope="session")
def dem_graph(trelk_binary, tmp_path_factory):
    """trelk-graph's files for the example model at step 10: (graph, boundary output)."""
    directory = tmp_path_factory.mktemp("dem")
    graph, boundary = directory / "g.csv", directory / "b.csv"
    command = [str(trelk_binary.parent / "trelk-graph"), "--dem", str(DEM), "--step", "10", "--output", str(graph),
               "--boundary-output", str(boundary), "--quiet"]
    subprocess.run(command, check=True)
    return graph, boundary


@pytest.fixture(scope="session")
def cli(trelk_binary):
    return CommandLine(trelk_binary)


def mask_processing_time(text):
    lines = text.split("\n")
    for i, line in enumerate(lines[:-1]):
        if line == "Processing Time (ms):":
            lines[i + 1] = "<ms>"
    return "\n".join(lines)


def run_files(directory):
    """results.txt (processing time masked), config.ldm and config.qem of a directory, as bytes."""
    directory = pathlib.Path(directory)
    return (mask_processing_time((directory / "results.txt").read_text()).encode(),
            (directory / "config.ldm").read_bytes(), (directory / "config.qem").read_bytes())
