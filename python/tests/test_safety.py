"""Python's writers keep the command line's output rules; arguments of the wrong kind are named."""

import datetime
import os
import shutil
import warnings

import numpy as np
import pandas as pd
import pytest
import trelk
from conftest import EXAMPLES

HILLS = EXAMPLES / "hills.csv"


@pytest.fixture
def copied(tmp_path):
    """The example graph and boundary copied into tmp_path/in."""
    directory = tmp_path / "in"
    directory.mkdir()
    shutil.copy(HILLS, directory / "hills.csv")
    shutil.copy(EXAMPLES / "hills_boundary.csv", directory / "boundary.csv")
    return directory


def test_an_output_that_is_an_input_or_another_output_is_refused_and_nothing_written(copied, tmp_path):
    graph_file = copied / "hills.csv"
    before = graph_file.read_bytes()
    out = tmp_path / "out"
    out.mkdir()
    os.symlink(graph_file, out / "results.txt")
    placement = trelk.place(trelk.Graph.read(out / "results.txt"), 4, optimise=False)
    with pytest.raises(trelk.OutputError, match=r"results.txt.* and the graph file .* are the same file"):
        placement.write(out)
    with pytest.raises(trelk.OutputError, match="the map .* and the graph file"):
        placement.write_map(graph_file)
    assert graph_file.read_bytes() == before and sorted(os.listdir(out)) == ["results.txt"]

    # A boundary file where config.ldm goes.
    shutil.copy(copied / "boundary.csv", tmp_path / "config.ldm")
    with_boundary = trelk.place(trelk.Graph.read(graph_file), 4, boundary=tmp_path / "config.ldm", optimise=False)
    with pytest.raises(trelk.OutputError, match="the boundary file"):
        with_boundary.write(tmp_path)
    assert not (tmp_path / "results.txt").exists()
    # The map may not replace a file this placement wrote.
    paths = with_boundary.write(tmp_path / "written")
    with pytest.raises(trelk.OutputError, match="and the map .* are the same file; one would overwrite the other"):
        with_boundary.write_map(paths[0])
    assert isinstance(trelk.OutputError("x"), OSError)


def test_links_are_replaced_never_followed_and_folders_and_fifos_refused(copied, tmp_path):
    placement = trelk.place(trelk.Graph.read(copied / "hills.csv"), 4, optimise=False)
    target = tmp_path / "target.svg"
    target.write_text("keep me")
    link = tmp_path / "link.svg"
    os.symlink(target, link)
    placement.write_map(link)
    assert target.read_text() == "keep me"
    assert not link.is_symlink() and link.read_text() == placement.svg()
    dangling = tmp_path / "dangling.svg"
    os.symlink(tmp_path / "nowhere" / "x.svg", dangling)
    placement.write_map(dangling)
    assert not (tmp_path / "nowhere").exists() and dangling.read_text() == placement.svg()

    os.mkfifo(tmp_path / "fifo.svg")
    (tmp_path / "folder.svg").mkdir()
    for path in ("fifo.svg", "folder.svg"):
        with pytest.raises(trelk.OutputError, match="nothing was written"):
            placement.write_map(tmp_path / path)
    (tmp_path / "d").mkdir()
    os.mkfifo(tmp_path / "d" / "config.qem")
    with pytest.raises(trelk.OutputError, match="config.qem"):
        placement.write(tmp_path / "d")
    assert sorted(os.listdir(tmp_path / "d")) == ["config.qem"]
    assert not [name for name in os.listdir(tmp_path) if ".trelk-" in name]


COLUMNS = dict(x1=[0, 1, 0, 1], y1=[0, 0, 1, 1], x2=[1, 0, 1, 0], y2=[0, 1, 1, 0], qem=[1.0, 2.0, 1.0, 2.0],
               linear=[1.0, 2.0, 1.0, 2.0])


def arrays(**changed):
    given = dict(COLUMNS)
    given.update(changed)
    return given


@pytest.mark.parametrize("call,error,named", [
    (lambda: trelk.Graph.read("g.csv\0x"), ValueError, "path holds a NUL"),
    (lambda: trelk.Graph.from_arrays(**arrays(qem=np.array([1, 2, 1, 2], dtype=complex))), TypeError, "qem"),
    (lambda: trelk.Graph.from_arrays(**arrays(linear=np.array(["2026-01-01"] * 4, dtype="datetime64[D]"))),
     TypeError, "linear"),
    (lambda: trelk.Graph.from_arrays(**arrays(x1=np.array([0, 1, 0, datetime.date.today()], dtype=object))),
     TypeError, "x1"),
    (lambda: trelk.Graph.from_arrays(**arrays(), threads=2.5), TypeError, "threads"),
    (lambda: trelk.Graph.from_arrays(**arrays(), threads=0), ValueError, "threads"),
    (lambda: trelk.Graph.from_arrays(**arrays(), progress=5), TypeError, "progress"),
    (lambda: trelk.Graph.from_dataframe(None), TypeError, "frame must be a pandas DataFrame"),
    (lambda: trelk.sweep(HILLS, [2, 3], client=object()), TypeError, "client must be a dask.distributed Client"),
    (lambda: trelk.sweep(HILLS, [2, 3], errors="ignore"), ValueError, "errors"),
    (lambda: trelk.place(HILLS, 3, boundary="b.csv\0"), ValueError, "boundary holds a NUL"),
    (lambda: trelk.place(HILLS, 3, optimise="fast"), TypeError, "optimise"),
    (lambda: trelk._trelk.Graph.__new__(trelk._trelk.Graph).__setstate__((1, [])), ValueError,
     "not the pickled state of a trelk graph"),
    (lambda: trelk._trelk.Graph.__new__(trelk._trelk.Graph).__setstate__((b"", [1])), ValueError,
     "not the pickled state of a trelk graph"),
], ids=["nul-path", "complex", "datetime", "object", "float-threads", "zero-threads", "progress", "frame",
        "client", "errors", "nul-boundary", "optimise-text", "graph-state-kind", "graph-state-warnings"])
def test_arguments_of_the_wrong_kind_raise_naming_the_argument(call, error, named):
    with pytest.raises(error, match=named):
        call()


def test_nul_in_an_output_path_writes_nothing(tmp_path):
    placement = trelk.place(HILLS, 3, optimise=False)
    with pytest.raises(ValueError, match="NUL"):
        placement.write_map(str(tmp_path / "m.svg\0x"))
    with pytest.raises(ValueError, match="NUL"):
        placement.write(str(tmp_path / "d\0x"))
    assert os.listdir(tmp_path) == []


def test_from_arrays_gives_the_warnings_of_a_file_with_the_same_rows(tmp_path):
    text = ("x1,y1,x2,y2,qem,linear\n0,0,1,0,1,1\n0,0,1,0,2,2\n1,0,0,0,inf,1\n0,1,0,0,1,1\n0,0,0,1,1,1\n"
            "1,1,0,0,1,1\n0,0,1,1,3,inf\n")
    (tmp_path / "g.csv").write_text(text)
    with warnings.catch_warnings(record=True) as by_file:
        warnings.simplefilter("always")
        trelk.Graph.read(tmp_path / "g.csv")
    with warnings.catch_warnings(record=True) as by_arrays:
        warnings.simplefilter("always")
        frame = pd.read_csv(tmp_path / "g.csv")
        graph = trelk.Graph.from_arrays(*[frame[c].to_numpy() for c in frame.columns])
    file_texts = [str(w.message) for w in by_file]
    array_texts = [str(w.message) for w in by_arrays]
    assert array_texts == graph.warnings and len(array_texts) == len(file_texts) == 2
    assert array_texts[0].startswith("2 distance fields in the arrays are infinite")
    assert array_texts[0].endswith("row 2, column qem: inf")
    assert array_texts[1] == file_texts[1].replace(f'of the graph "{tmp_path / "g.csv"}"', "of the arrays")


def test_a_folder_another_run_is_writing_to_is_refused(tmp_path):
    import fcntl

    placement = trelk.place(HILLS, 3, optimise=False)
    held = os.open(tmp_path, os.O_RDONLY)
    try:
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        with pytest.raises(trelk.OutputError, match="another run is writing to the output directory"):
            placement.write(tmp_path)
    finally:
        os.close(held)
    assert os.listdir(tmp_path) == []
    placement.write(tmp_path)
    assert sorted(os.listdir(tmp_path)) == ["config.ldm", "config.qem", "results.txt"]
