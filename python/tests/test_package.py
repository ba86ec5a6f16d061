"""The installed package: one version everywhere, the trelk command beside the interpreter, typing files."""

import importlib.metadata
import os
import pathlib
import subprocess
import sys

import trelk
from conftest import EXAMPLES, mask_processing_time, run_files


def installed_command():
    """The trelk command the package installed into this environment's scripts folder."""
    import sysconfig

    command = pathlib.Path(sysconfig.get_path("scripts")) / "trelk"
    assert command.is_file() and os.access(command, os.X_OK), f"no trelk command at {command}"
    return command


def test_one_version_in_metadata_module_and_command():
    version = importlib.metadata.version("trelk")
    done = subprocess.run([str(installed_command()), "--version"], capture_output=True, text=True, check=True)
    assert trelk.__version__ == version
    assert done.stdout == f"trelk {version}\n"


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
