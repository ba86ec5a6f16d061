"""The exceptions and the warning category trelk raises."""

from typing import Optional


class TrelkError(RuntimeError):
    """A run that could not finish: its message is the command line's, after "Error: "."""


class InputError(TrelkError, ValueError):
    """Input the run cannot work with: a graph, boundary or keep file (or array)
    that cannot be read, or a count the graph cannot take.

    ``file``, ``line`` and ``column`` name the place in a file (``line`` counts
    from 1, the header being line 1); ``row`` and ``column`` the place in
    arrays (``row`` counts from 0). What does not apply is None.
    """

    def __init__(self, message: str, file: Optional[str] = None, line: Optional[int] = None,
                 column: Optional[str] = None, row: Optional[int] = None) -> None:
        super().__init__(message)
        self.file = file
        self.line = line
        self.column = column
        self.row = row

    def __reduce__(self):
        return (type(self), (str(self), self.file, self.line, self.column, self.row))


class ReadError(InputError, OSError):
    """An input file whose reading failed (an I/O error of the disk or the
    network file system): the message names the file and the system's
    reason. It is never taken for the end of the file."""


class OutputError(TrelkError, OSError):
    """An output the command line would refuse too, found before anything is
    written: a path that is a folder, a pipe, a device or a socket (or a link
    to one), a path that is an input of the placement or another of its
    outputs, or a folder another run is writing to. Nothing was written."""


class TrelkWarning(UserWarning):
    """A warning the command line prints ("Warning: ..."), about the input or
    the placement; every one is also kept in the ``warnings`` of the result."""
