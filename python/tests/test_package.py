"""The installed package: one version everywhere, the trelk command beside the interpreter, typing files."""

import importlib.metadata
import os
import pathlib
import subprocess
import sys

import trelk
from conftest import DEM, EXAMPLES, mask_processing_time, run_files


def installed_command(name="trelk"):
    """A command the package installed into this environment's scripts folder."""
    import sysconfig

    command = pathlib.Path(sysconfig.get_path("scripts")) / name
    assert command.is_file() and os.access(command, os.X_OK), f"no {name} command at {command}"
    return command


def test_one_version_in_metadata_module_and_commands():
    version = importlib.metadata.version("trelk")
    assert trelk.__version__ == version
    for name in ("trelk", "trelk-graph"):
        done = subprocess.run([str(installed_command(name)), "--version"], capture_output=True, text=True, check=True)
        assert done.stdout == f"{name} {version}\n"


def test_the_commands_and_the_plugin_live_in_the_package():
    import sysconfig

    scripts = pathlib.Path(sysconfig.get_path("scripts"))
    assert not [p.name for p in scripts.iterdir() if ".so" in p.suffixes], "a shared object in the scripts folder"
    package_bin = pathlib.Path(trelk.__file__).parent / "bin"
    assert {p.name for p in package_bin.iterdir()} >= {"trelk", "trelk-graph", "trelk_geo.so"}


def test_the_installed_commands_write_geojson_and_graphs_as_the_built_ones(trelk_binary, dem_graph, tmp_path):
    graph_path, _ = dem_graph
    built = pathlib.Path(trelk_binary)
    outputs = []
    for name, trelk_command, graph_command in (
            ("installed", installed_command(), installed_command("trelk-graph")),
            ("built", built, built.parent / "trelk-graph")):
        directory = tmp_path / name
        subprocess.run([str(graph_command), "--dem", str(DEM), "--step", "20", "--output",
                        str(tmp_path / f"{name}.csv"), "--quiet"], check=True)
        subprocess.run([str(trelk_command), "--generators", "6", "--graph", str(graph_path), "--quiet", "--output-dir",
                        str(directory), "--geojson", str(directory / "sensors.geojson")], check=True, cwd=tmp_path)
        outputs.append(((tmp_path / f"{name}.csv").read_bytes(), (tmp_path / f"{name}.prj").read_bytes(),
                        (directory / "sensors.geojson").read_bytes()))
    assert outputs[0] == outputs[1]
    assert b'"FeatureCollection"' in outputs[0][2]


def test_the_installed_command_is_the_built_one(trelk_binary, tmp_path):
    installed = installed_command()
    built = pathlib.Path(trelk_binary)
    outputs = []
    for name, binary in (("installed", installed), ("built", built)):
        version = subprocess.run([str(binary), "--version"], capture_output=True, text=True, check=True).stdout
        run = subprocess.run([str(binary), "--generators", "16", "--graph", str(EXAMPLES / "hills.csv"),
                              "--boundary", str(EXAMPLES / "hills_boundary.csv"), "--output-dir",
                              str(tmp_path / name), "--map", str(tmp_path / name / "map.svg")],
                             capture_output=True, text=True, check=True, cwd=tmp_path)
        outputs.append((version, run_files(tmp_path / name), (tmp_path / name / "map.svg").read_bytes(),
                        mask_processing_time(run.stdout), run.stderr))
    assert outputs[0] == outputs[1]


def test_typing_files_are_installed():
    package = pathlib.Path(trelk.__file__).parent
    assert (package / "py.typed").is_file()
    stub = (package / "_trelk.pyi").read_text()
    for name in ("class Graph", "class PlacementRecord", "def place(", "class StopFlag"):
        assert name in stub
    assert sys.modules["trelk._trelk"].__file__.startswith(str(package))
