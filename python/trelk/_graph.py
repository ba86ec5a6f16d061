"""Graphs: read from a file or built from arrays, once, to serve any number of placements."""

import os

import numpy as np

from . import _trelk
from ._errors import InputError
from ._progress import reporter

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1
COLUMNS = ("x1", "y1", "x2", "y2", "qem", "linear")


def thread_count(threads):
    """0 asks the core for as many threads as the machine offers."""
    if threads is None:
        return 0
    threads = int(threads)
    if not 1 <= threads <= 256:
        raise ValueError(f"threads must be from 1 to 256, not {threads}")
    return threads


def _bad_coordinates(values):
    """Where a coordinate column holds what no 32-bit whole number is, and why."""
    if values.dtype.kind == "b":
        return np.zeros(values.shape, dtype=bool), None
    if values.dtype.kind in "iu":
        return (values < INT32_MIN) | (values > INT32_MAX), None
    if values.dtype.kind == "f":
        with np.errstate(invalid="ignore"):
            whole = np.isfinite(values) & (values == np.floor(values))
            out = whole & ((values < INT32_MIN) | (values > INT32_MAX))
        return out | ~whole, whole
    raise TypeError(f"coordinates must be numbers, not {values.dtype}")


def coordinate_columns(columns, names, what):
    """The columns as 64-bit integers, after checking that every value is a
    32-bit whole number; the first bad value, in row order, raises InputError."""
    first = None
    checked = []
    for name, values in zip(names, columns):
        bad, whole = _bad_coordinates(values)
        if bad.any():
            row = int(np.argmax(bad))
            if first is None or row < first[0]:
                first = (row, name, values[row], whole is None or bool(whole[row]))
        checked.append(values)
    if first is not None:
        row, name, value, is_whole = first
        if is_whole:
            text = str(int(value))
            reason = "is out of range (expected a whole number from -2147483648 to 2147483647)"
        else:
            text = repr(float(value))
            reason = "is not a whole number (expected a whole number from -2147483648 to 2147483647)"
        raise InputError(f"the {what}, row {row}, column {name}: {text} {reason}.", row=row, column=name)
    return [np.ascontiguousarray(values, dtype=np.int64) for values in checked]


def _one_dimensional(values, name):
    values = np.asarray(values)
    if values.ndim != 1:
        raise ValueError(f"{name} must be a one-dimensional array, not of shape {values.shape}")
    return values


class Graph:
    """A graph of directed distances between grid points, read once.

    Every list is sorted once, so one graph serves placements for any count,
    boundary and kept locations, each the same as a fresh run of the command
    line. A Graph pickles (as its index, not its rows), so it can travel to
    other processes, such as the workers of a Dask cluster.
    """

    __slots__ = ("_native",)

    def __init__(self, native):
        self._native = native

    @classmethod
    def read(cls, path, threads=None, progress=None):
        """Reads a graph file (CSV, gzip or zstd) with the command line's checks.

        A line that cannot be read raises InputError naming its file, line and
        column, with the command line's message.
        """
        path = os.fspath(path)
        with reporter(progress, "reading the graph") as report:
            native = _trelk.Graph.read(path, thread_count(threads), _trelk.StopFlag(), report)
        return cls(native)

    @classmethod
    def from_arrays(cls, x1, y1, x2, y2, qem, linear, threads=None, progress=None):
        """Builds the graph from six arrays in row order, with no text round trip.

        The answer is that of a graph file holding these rows in this order:
        rows whose qem distance is not above 0 (0, negative, NaN) are dropped,
        coordinates must be 32-bit whole numbers (integer arrays, or float
        arrays holding whole numbers), distances doubles that a file could
        hold (a subnormal value is out of range there).
        """
        names = COLUMNS
        given = [_one_dimensional(values, name) for name, values in zip(names, (x1, y1, x2, y2, qem, linear))]
        if len({values.shape[0] for values in given}) != 1:
            lengths = ", ".join(f"{name} {values.shape[0]}" for name, values in zip(names, given))
            raise ValueError(f"the six arrays must have one length, not {lengths}")
        coordinates = coordinate_columns(given[:4], names[:4], "arrays")
        distances = [np.ascontiguousarray(values, dtype=np.float64) for values in given[4:]]
        with reporter(progress, "building the graph") as report:
            native = _trelk.Graph.from_columns(*coordinates, *distances, thread_count(threads), _trelk.StopFlag(),
                                               report)
        return cls(native)

    @classmethod
    def from_dataframe(cls, frame, threads=None, progress=None):
        """Builds the graph from a pandas DataFrame: its columns x1, y1, x2, y2,
        qem, linear when it has them, otherwise its six columns in order (as a
        graph file's header is not read either)."""
        if all(name in frame.columns for name in COLUMNS):
            columns = [frame[name].to_numpy() for name in COLUMNS]
        elif frame.shape[1] == 6:
            columns = [frame.iloc[:, i].to_numpy() for i in range(6)]
        else:
            raise ValueError("the DataFrame needs the columns x1, y1, x2, y2, qem, linear, or exactly six columns; "
                             f"it has {list(frame.columns)}")
        return cls.from_arrays(*columns, threads=threads, progress=progress)

    @property
    def source_points(self):
        """P: the number of distinct source points."""
        return self._native.source_points

    @property
    def path(self):
        """The file the graph was read from; None for arrays."""
        return self._native.path

    @property
    def warnings(self):
        """What reading the file found suspect, as the command line's warnings; every placement repeats them."""
        return list(self._native.warnings)

    def __len__(self):
        """The rows taken into the graph: those with a qem distance above 0."""
        return self._native.rows

    def __getstate__(self):
        return self._native

    def __setstate__(self, native):
        self._native = native

    def __repr__(self):
        origin = repr(self.path) if self.path is not None else "arrays"
        return f"<trelk.Graph from {origin}: {len(self)} rows, {self.source_points} source points>"
