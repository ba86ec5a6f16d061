"""Progress of a long call: a tqdm bar, a function of the caller's, or nothing."""

import contextlib


@contextlib.contextmanager
def reporter(progress, description):
    """Yields what the core calls with (stage, percent) about ten times a second
    at most; percent is -1 while a stage gives none.

    progress: None or False for nothing, True for a tqdm bar, or a function
    taking (stage, percent).
    """
    if not progress:
        yield None
        return
    if callable(progress) and progress is not True:
        yield progress
        return
    from tqdm.auto import tqdm

    bar = tqdm(total=100, desc=description, unit="%", bar_format="{desc}: {percentage:3.0f}%|{bar}| {elapsed}")
    try:
        def report(stage, percent):
            if stage != bar.desc:
                bar.set_description_str(stage, refresh=False)
            if percent >= 0:
                bar.n = percent
            bar.refresh()

        yield report
    finally:
        bar.close()


@contextlib.contextmanager
def count_bar(progress, total, description):
    """A bar over the counts of a sweep; yields a function to call per finished count."""
    if not progress:
        yield lambda n: None
        return
    if callable(progress) and progress is not True:
        done = [0]

        def report(n):
            done[0] += 1
            progress(f"{description}: {done[0]} of {total} counts", 100.0 * done[0] / total)

        yield report
        return
    from tqdm.auto import tqdm

    bar = tqdm(total=total, desc=description, unit="count")
    try:
        yield lambda n: bar.update(1)
    finally:
        bar.close()
