"""The exceptions and the warning category trelk raises."""

import contextlib
import errno
import os
import re
from typing import Iterator, Optional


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


class MissingFileError(InputError, FileNotFoundError):
    """An input file that is not there (a graph, boundary, keep, terrain model
    or polygon file): an InputError with the command line's message that is
    also a FileNotFoundError; ``file`` names it."""

    def __init__(self, message: str, file: Optional[str] = None, line: Optional[int] = None,
                 column: Optional[str] = None, row: Optional[int] = None) -> None:
        super().__init__(message, file, line, column, row)
        self.errno = errno.ENOENT


# The command line's words for its options, as the Python arguments that
# stand for them: (pattern, replacement) in order.
PYTHON_WORDS = [
    (re.compile(r'^the time limit of --optimise must be a number of seconds above 0 and at most 1e9: "(.*)"'),
     r"optimise must be None, True, False or a number of seconds above 0 and at most 1e9, not \1"),
    (re.compile(r'^the value of --threads must be from 1 to (\d+): "(.*)"'), r"threads must be from 1 to \1, not \2"),
    (re.compile(r"^the option --keep needs --optimise"),
     "keep needs the optimiser: leave optimise at its default or give it seconds, not False"),
    (re.compile(r"^--optimise places "), "the optimiser places "),
    (re.compile(r"^--step (\d+) leaves "), r"step=\1 leaves "),
    (re.compile(r"a larger --step keeps"), "a larger step keeps"),
    (re.compile(r"a smaller --step, or"), "a smaller step, or"),
]


def python_words(message: str) -> str:
    """The command line's message with its options named as the Python arguments."""
    for pattern, replacement in PYTHON_WORDS:
        message = pattern.sub(replacement, message)
    return message


@contextlib.contextmanager
def python_errors(*paths: Optional[str]) -> Iterator[None]:
    """Raises the core's InputError as Python callers read it: the options
    named as the arguments, and a file among ``paths`` that is not there as
    a MissingFileError (also a FileNotFoundError)."""
    try:
        yield
    except InputError as error:
        message = python_words(str(error))
        kind = type(error)
        file = error.file
        if kind is InputError:
            for path in paths:
                if path and path in message and not os.path.exists(path):
                    kind, file = MissingFileError, path
                    break
        if kind is type(error) and message == str(error):
            raise
        converted = kind(message, file, error.line, error.column, error.row)
        raise converted.with_traceback(error.__traceback__) from None
