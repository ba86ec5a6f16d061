"""The console scripts pip installs: each runs its command from the package's
own bin/ folder, where trelk also finds its GeoJSON plugin."""

import os
import sys
from typing import NoReturn


def command_path(name: str) -> str:
    """The packaged executable of a command: trelk/bin/NAME."""
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin", name)


def _run(name: str) -> NoReturn:
    path = command_path(name)
    try:
        os.execv(path, [name, *sys.argv[1:]])
    except OSError as error:
        sys.stderr.write(f"Error: cannot run {path}: {error.strerror}; reinstall the package (pip install trelk).\n")
        sys.exit(1)


def trelk() -> NoReturn:
    _run("trelk")


def trelk_graph() -> NoReturn:
    _run("trelk-graph")
