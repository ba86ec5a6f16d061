"""Input the run cannot work with raises trelk.InputError with the command line's message and place."""

import errno
import gzip

import numpy as np
import pytest
import trelk
from conftest import DEM, EXAMPLES, make_graph


def cli_error(cli, tmp_path, *arguments):
    done = cli.run(tmp_path / "cli", *arguments, check=False)
    assert done["status"] == 2, done
    return [line for line in done["stderr"].splitlines() if line.startswith("Error: ")][0][len("Error: "):]


# (file text, line, column); the graph is read from a file of that text.
BAD_FILES = [
    ("x1,y1,x2,y2,q,l\n0,0,1,0,1,1\n0,0,2,0,abc,1\n", 3, "qem"),
    ("x1,y1,x2,y2,q,l\n0,0,1,0,1,1\n0,0,2,0,1,1\n0,2147483648,1,0,1,1\n", 4, "y1"),
    ("x1,y1,x2,y2,q,l\n0,0,1,0,1,1\n\n0,0,2,0,1,1\n", 3, None),
    ("x1,y1,x2,y2,q,l\n0,0,1,0,1,1\n0,0,2\n", 3, None),
]


@pytest.mark.parametrize("text,line,column", BAD_FILES)
@pytest.mark.parametrize("compressed", [False, True])
def test_a_bad_line_names_file_line_and_column(cli, tmp_path, text, line, column, compressed):
    path = tmp_path / ("g.csv.gz" if compressed else "g.csv")
    path.write_bytes(gzip.compress(text.encode()) if compressed else text.encode())
    message = cli_error(cli, tmp_path, "--generators", "2", "--graph", str(path))
    with pytest.raises(trelk.InputError) as raised:
        trelk.Graph.read(str(path))
    assert str(raised.value) == message
    assert (raised.value.file, raised.value.line, raised.value.column) == (str(path), line, column)
    assert isinstance(raised.value, ValueError)


def test_unreadable_inputs_and_counts_give_the_command_lines_messages(cli, tmp_path):
    missing = str(tmp_path / "missing.csv")
    with pytest.raises(trelk.InputError) as raised:
        trelk.Graph.read(missing)
    assert str(raised.value) == cli_error(cli, tmp_path, "--generators", "2", "--graph", missing)

    graph = trelk.Graph.read(EXAMPLES / "hills.csv")
    hills = str(EXAMPLES / "hills.csv")
    for generators, boundary in [(51, None), (3, missing)]:
        arguments = ["--generators", str(generators), "--graph", hills]
        if boundary:
            arguments += ["--boundary", boundary]
        with pytest.raises(trelk.InputError) as raised:
            trelk.place(graph, generators, boundary=boundary)
        assert str(raised.value) == cli_error(cli, tmp_path, *arguments)

    outside = tmp_path / "outside.csv"
    outside.write_text("x,y\n100,100\n")
    with pytest.raises(trelk.InputError) as raised:
        trelk.place(graph, 3, boundary=str(outside))
    assert str(raised.value) == cli_error(cli, tmp_path, "--generators", "3", "--graph", hills, "--boundary",
                                          str(outside))
    with pytest.raises(trelk.InputError, match="is not a source point of the graph"):
        trelk.place(graph, 3, optimise=5, keep=[[100, 100]])
    with pytest.raises(trelk.InputError, match="^keep needs the optimiser: leave optimise at its default"):
        trelk.place(graph, 3, optimise=False, keep=[[1, 1]])


def test_a_missing_file_is_also_a_file_not_found_error(tmp_path):
    missing = str(tmp_path / "missing")
    graph = trelk.Graph.read(EXAMPLES / "hills.csv")
    for call, what in [(lambda: trelk.Graph.read(missing), "graph file"),
                       (lambda: trelk.place(graph, 3, boundary=missing, optimise=False), "boundary file"),
                       (lambda: trelk.place(graph, 3, keep=missing, optimise=5), "keep file"),
                       (lambda: trelk.Graph.from_dem(missing), "terrain model"),
                       (lambda: trelk.Graph.from_dem(str(DEM), step=10, forbidden=missing), "polygons")]:
        with pytest.raises(FileNotFoundError) as raised:
            call()
        assert isinstance(raised.value, trelk.MissingFileError) and isinstance(raised.value, trelk.InputError)
        assert raised.value.file == missing and raised.value.errno == errno.ENOENT
        assert what in str(raised.value) and missing in str(raised.value)
    # A file that is there but cannot be read is no FileNotFoundError.
    with pytest.raises(trelk.InputError) as raised:
        trelk.Graph.read(EXAMPLES / "hills_boundary.csv")
    assert not isinstance(raised.value, FileNotFoundError)


@pytest.mark.parametrize("count", [4.5, "4", None, np.float64(4.0)])
def test_a_count_that_is_no_whole_number_names_generators(count):
    graph = trelk.Graph.read(EXAMPLES / "hills.csv")
    for call in (lambda: trelk.place(graph, count), lambda: trelk.place(graph, count, optimise=False)):
        with pytest.raises(TypeError, match="^generators must be a whole number"):
            call()


def test_neighbourhoods_cut_short_are_refused_as_the_command_line_refuses_them(cli, tmp_path):
    # 100 points keeping 12 targets each: 5 sensors need K = 19, 8 need K = 11.
    graph_path = make_graph(tmp_path, "short", "--points", "100", "--seed", "3", "--neighbours", "12")
    graph = trelk.Graph.read(str(graph_path))
    sources = []
    for line in graph_path.read_text().splitlines()[1:]:
        source = [int(v) for v in line.split(",")[:2]]
        if source not in sources:
            sources.append(source)
    message = cli_error(cli, tmp_path, "--generators", "5", "--graph", str(graph_path))
    assert message.startswith("100 of the 100 source points hold fewer rows than the neighbourhood size K = 19")
    for call in (lambda: trelk.place(graph, 5, optimise=False), lambda: trelk.place(graph, 5),
                 lambda: trelk.evaluate(graph, sources[:5]),
                 lambda: trelk.sweep(graph, [5, 8], optimise=False, errors="raise")):
        with pytest.raises(trelk.InputError) as raised:
            call()
        assert str(raised.value) == message
    assert trelk.place(graph, 8, optimise=False).neighbourhood_size == 11


# (the command line's request options, place()'s keyword arguments, what
# place() says): values both refuse, the time limit and the thread counts out
# of range, kept locations without the optimiser; place() names its arguments.
BAD_REQUESTS = [
    (["--optimise=2e9"], dict(optimise=2e9), "optimise must be None, True, False or a number of seconds above 0 and "
                                             "at most 1e9, not 2e9."),
    (["--optimise=inf"], dict(optimise=float("inf")), "optimise must be None, True, False or a number of seconds "
                                                      "above 0 and at most 1e9, not inf."),
    (["--optimise=-1"], dict(optimise=-1), "optimise must be None, True, False or a number of seconds above 0 and at "
                                           "most 1e9, not -1."),
    (["--threads", "0"], dict(threads=0), "threads must be from 1 to 256, not 0."),
    (["--threads", "257"], dict(threads=257), "threads must be from 1 to 256, not 257."),
    (["--keep", str(EXAMPLES / "hills_boundary.csv")], dict(optimise=False, keep=EXAMPLES / "hills_boundary.csv"),
     "keep needs the optimiser: leave optimise at its default or give it seconds, not False."),
]


@pytest.mark.parametrize("options,keywords,words", BAD_REQUESTS, ids=["2e9", "inf", "negative", "threads-0",
                                                                       "threads-257", "keep"])
def test_the_command_line_and_place_refuse_the_same_requests_each_in_its_words(cli, tmp_path, options, keywords,
                                                                                words):
    hills = str(EXAMPLES / "hills.csv")
    message = cli_error(cli, tmp_path, "--generators", "3", "--graph", hills, *options)
    assert options[0].split("=")[0] in message  # the command line names its option
    with pytest.raises(trelk.InputError) as raised:
        trelk.place(trelk.Graph.read(hills), 3, **keywords)
    assert str(raised.value) == words


def test_a_failed_read_raises_an_os_error_naming_the_file():
    # Every read of /proc/self/mem at its start fails (EIO): never an early end of the file.
    for read in (lambda: trelk.Graph.read("/proc/self/mem"),
                 lambda: trelk.place(trelk.Graph.read(EXAMPLES / "hills.csv"), 4, boundary="/proc/self/mem",
                                     optimise=False)):
        with pytest.raises(trelk.ReadError) as raised:
            read()
        assert isinstance(raised.value, OSError)
        assert "/proc/self/mem" in str(raised.value) and "cannot be read" in str(raised.value)
