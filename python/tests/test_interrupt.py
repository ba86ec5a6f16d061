"""Ctrl-C: a first one in the optimiser keeps its best placement, a sweep keeps its finished rows, anywhere
else the call ends within a second with KeyboardInterrupt."""

import os
import signal
import subprocess
import sys
import textwrap
import time

# A complete graph of 1,600 points from arrays: a count of 400 keeps the
# search busy for far longer than the test waits. The child prints "go" when
# the parent is to send SIGINT.
CHILD = textwrap.dedent("""
    import sys, warnings
    import numpy as np
    import trelk

    side = 40
    xs, ys = np.meshgrid(np.arange(side), np.arange(side))
    xs, ys = xs.ravel(), ys.ravel()
    i, j = np.meshgrid(np.arange(side * side), np.arange(side * side), indexing="ij")
    i, j = i.ravel(), j.ravel()
    keep = i != j
    i, j = i[keep], j[keep]
    distance = np.hypot(xs[i] - xs[j], ys[i] - ys[j])
    qem = distance * (1.0 + 0.1 * np.sin(xs[j] * 0.7 + ys[j] * 0.3))
    graph = trelk.Graph.from_arrays(xs[i], ys[i], xs[j], ys[j], qem, distance)
    told = []

    def go_when(condition):
        def progress(stage, percent):
            if condition(stage) and not told:
                told.append(stage)
                print("go", flush=True)
        return progress

    warnings.simplefilter("always")
    try:
        with warnings.catch_warnings(record=True) as caught:
            if sys.argv[1] == "search":
                print("go", flush=True)
                trelk.place(graph, 400, optimise=600)
            elif sys.argv[1] == "optimiser":
                p = trelk.place(graph, 30, optimise=600, progress=go_when(lambda s: s.startswith("optimising:")))
                print("placement", p.optimisation.stopped_by, len(set(map(tuple, p.locations))), flush=True)
            else:
                table = trelk.sweep(graph, [2, 3, 400], optimise=False, workers=3,
                                    progress=go_when(lambda s: s.startswith("sweep: 2 of")))
                print("table", table["generators"].tolist(), table["error"].isna().all(), flush=True)
        for w in caught:
            if issubclass(w.category, trelk.TrelkWarning):
                print("warning", w.message, flush=True)
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
        sys.exit(3)
""")


def interrupted_child(tmp_path, case):
    """Runs the child until it says go, sends SIGINT; its output lines and the seconds to its next line."""
    script = tmp_path / "child.py"
    script.write_text(CHILD)
    child = subprocess.Popen([sys.executable, str(script), case], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, cwd=tmp_path)
    try:
        assert child.stdout.readline().strip() == "go", child.stderr.read()
        time.sleep(1.0)
        assert child.poll() is None, child.stdout.read() + child.stderr.read()
        sent = time.monotonic()
        os.kill(child.pid, signal.SIGINT)
        first = child.stdout.readline().strip()
        latency = time.monotonic() - sent
        # Read through the same buffered stream as the first line.
        status = child.wait(timeout=20)
        return [first] + child.stdout.read().splitlines(), latency, status, child.stderr.read()
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


def test_ctrl_c_in_the_search_raises_keyboard_interrupt_within_a_second(tmp_path):
    lines, latency, status, errors = interrupted_child(tmp_path, "search")
    assert lines == ["interrupted"] and status == 3, errors
    assert latency < 1.0


def test_ctrl_c_in_the_optimiser_returns_its_best_placement_with_a_warning(tmp_path):
    lines, latency, status, errors = interrupted_child(tmp_path, "optimiser")
    assert status == 0, errors
    assert lines[0] == "placement interrupted 30"
    assert any(line.startswith("warning the optimisation was interrupted") for line in lines)
    assert lines[-1] == "finished" and latency < 1.0


def test_ctrl_c_in_a_sweep_returns_the_finished_rows_with_a_warning(tmp_path):
    lines, latency, status, errors = interrupted_child(tmp_path, "sweep")
    assert status == 0, errors
    assert lines[0] == "table [2, 3] True"
    assert "warning the sweep was interrupted; the 2 of 3 counts finished by then are returned" in lines
    assert latency < 1.0
