"""Checks of the arguments every public call takes, each naming the argument it refuses."""

import operator
import os
from typing import Any, Callable, Optional, Union

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def is_path(value: Any) -> bool:
    return isinstance(value, (str, bytes, os.PathLike))


def checked_path(value: Any, name: str) -> str:
    """The path as text; a path with a NUL character (which the system would
    cut there, naming another file) raises ValueError."""
    if not is_path(value):
        raise TypeError(f"{name} must be a path (str, bytes or os.PathLike), not {type(value).__name__}")
    text = os.fsdecode(os.fspath(value))
    if "\0" in text:
        raise ValueError(f"{name} holds a NUL character, which no path can hold: {text!r}")
    return text


def thread_count(threads: Optional[int]) -> Optional[int]:
    """The thread count as an int, or None for as many as the machine offers;
    the core checks its range (1 to 256), with the command line's message."""
    if threads is None:
        return None
    if isinstance(threads, bool):
        raise TypeError("threads must be a whole number from 1 to 256, not a bool")
    try:
        return operator.index(threads)
    except TypeError:
        raise TypeError(f"threads must be a whole number from 1 to 256, not {threads!r}") from None


def checked_progress(progress: Any) -> Union[None, bool, Callable[[str, float], Any]]:
    """None, a bool or a function taking (stage, percent)."""
    if progress is None or isinstance(progress, bool) or callable(progress):
        return progress
    raise TypeError(f"progress must be None, True, False or a function taking (stage, percent), not {progress!r}")


def checked_frame(frame: Any, name: str):
    import pandas as pd

    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"{name} must be a pandas DataFrame, not {type(frame).__name__}")
    return frame


def checked_client(client: Any) -> Any:
    """A dask.distributed Client, or anything with its submit, scatter and cancel."""
    missing = [name for name in ("submit", "scatter", "cancel") if not callable(getattr(client, name, None))]
    if missing:
        raise TypeError(f"client must be a dask.distributed Client; {type(client).__name__} lacks "
                        + ", ".join(missing))
    return client
