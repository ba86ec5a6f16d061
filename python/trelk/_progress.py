"""Progress of a long call: a tqdm bar, a function of the caller's, or nothing."""

import contextlib
from typing import Any, Callable, Iterator, Optional, Union

ProgressArg = Union[None, bool, Callable[[str, float], Any]]

_FULL = "{desc}: {percentage:3.0f}%|{bar}| {elapsed}"
_NO_PERCENT = "{desc} {elapsed}"


def _tqdm():
    """tqdm's notebook bar where it can draw (ipywidgets installed), the text bar otherwise: never a warning."""
    try:
        import ipywidgets  # noqa: F401
    except ImportError:
        from tqdm.std import tqdm
        return tqdm
    from tqdm.auto import tqdm
    return tqdm


@contextlib.contextmanager
def reporter(progress: ProgressArg, description: str) -> Iterator[Optional[Callable[[str, float], None]]]:
    """Yields what the core calls with (stage, percent) about ten times a second
    at most; percent is -1 while a stage gives none.

    progress: None or False for nothing, True for a bar, or a function taking
    (stage, percent). A bar shows a stage's percentage only while it has one,
    and stands at 100 % once the call has finished.
    """
    if not progress:
        yield None
        return
    if progress is not True:
        yield progress
        return
    bar = _tqdm()(total=100, desc=description, bar_format=_FULL)
    finished = False
    try:
        def report(stage: str, percent: float) -> None:
            if stage != bar.desc:
                bar.set_description_str(stage, refresh=False)
            if percent >= 0:
                bar.bar_format = _FULL
                bar.n = min(percent, 100.0)
            else:
                bar.bar_format = _NO_PERCENT
            bar.refresh()

        yield report
        finished = True
    finally:
        if finished:
            bar.set_description_str(description, refresh=False)
            bar.bar_format = _FULL
            bar.n = 100
            bar.refresh()
        bar.close()


@contextlib.contextmanager
def count_bar(progress: ProgressArg, total: int, description: str) -> Iterator[Callable[[int], None]]:
    """A bar over the counts of a sweep; yields a function to call per finished count."""
    if not progress:
        yield lambda n: None
        return
    if progress is not True:
        done = [0]

        def report(n: int) -> None:
            done[0] += 1
            progress(f"{description}: {done[0]} of {total} counts", 100.0 * done[0] / total)

        yield report
        return
    bar = _tqdm()(total=total, desc=description, unit="count")
    try:
        yield lambda n: bar.update(1)
    finally:
        bar.close()
