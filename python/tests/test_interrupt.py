"""Ctrl-C ends a long call within a second with KeyboardInterrupt."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

# A complete graph of 1,600 points from arrays: a count of 400 keeps the
# search busy for far longer than the test waits.
CHILD = textwrap.dedent("""
    import sys, time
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
    print("ready", flush=True)
    try:
        if sys.argv[1] == "place":
            trelk.place(graph, 400, optimise=600)
        else:
            trelk.sweep(graph, [390, 400, 399, 398], optimise=600)
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
        sys.exit(3)
""")


@pytest.mark.parametrize("call", ["place", "sweep"])
def test_ctrl_c_ends_a_long_call_within_a_second(tmp_path, call):
    script = tmp_path / "child.py"
    script.write_text(CHILD)
    child = subprocess.Popen([sys.executable, str(script), call], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, cwd=tmp_path)
    try:
        assert child.stdout.readline().strip() == "ready"
        time.sleep(2.0)
        assert child.poll() is None, child.stdout.read() + child.stderr.read()
        sent = time.monotonic()
        os.kill(child.pid, signal.SIGINT)
        line = child.stdout.readline().strip()
        latency = time.monotonic() - sent
        assert line == "interrupted", child.stderr.read()
        assert latency < 1.0
        assert child.wait(timeout=10) == 3
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
