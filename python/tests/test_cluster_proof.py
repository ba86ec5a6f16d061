"""The optimiser's proof on a Dask cluster: the same placement, bound, proven flag and stopped_by as on
this machine; a time cap, a Ctrl-C and a failing worker end it cleanly; a closed client and lost workers
raise within seconds with the best placement; a client without the optimiser is refused."""

import os
import signal
import threading
import time

import pytest
import trelk
import trelk._proof
from conftest import make_graph

distributed = pytest.importorskip("distributed")
dask = pytest.importorskip("dask")


@pytest.fixture(scope="module")
def graphs(tmp_path_factory):
    """Generated graphs whose proofs at N = 12 to 28 need the exact search's root branches."""
    directory = tmp_path_factory.mktemp("proof-graphs")
    return {points: trelk.Graph.read(make_graph(directory, f"g{points}", "--points", str(points), "--seed", "1"))
            for points in (500, 700)}


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        yield client


@pytest.fixture
def searches(monkeypatch):
    """The (threshold, root branches) of every search the runner was given."""
    seen = []
    run = trelk._proof.ClusterRunner.__call__

    def recorded(self, tally):
        seen.append((tally.threshold, tally.branch_count))
        return run(self, tally)

    monkeypatch.setattr(trelk._proof.ClusterRunner, "__call__", recorded)
    return seen


def figures(placement):
    o = placement.optimisation
    return {"locations": placement.locations.tolist(), "maximum_overlap": placement.maximum_overlap,
            "mean_overlap": placement.mean_overlap, "lower_bound": o.lower_bound, "proven_optimal": o.proven_optimal,
            "stopped_by": o.stopped_by, "literal": o.literal["locations"].tolist()}


def idle(client, seconds=10.0):
    """True once the cluster runs no task, within seconds."""
    ends = time.monotonic() + seconds
    while time.monotonic() < ends:
        if not any(client.processing().values()):
            return True
        time.sleep(0.1)
    return False


# (points, N, optimise, how the search ends): proofs on the interactive
# budgets and on the command line's, one cut by the work budget, one whose
# early attempt runs out and whose proof phase resumes after its settled branches.
CASES = [(700, 12, None, "proof"), (700, 16, 30.0, "proof"), (700, 24, None, "work budget"),
         (700, 22, 30.0, "proof")]


@pytest.mark.parametrize("points, generators, optimise, stopped_by", CASES)
def test_a_proof_on_a_cluster_equals_the_one_here(graphs, client, searches, points, generators, optimise,
                                                  stopped_by):
    here = trelk.place(graphs[points], generators, optimise=optimise, threads=2)
    assert not searches
    clustered = trelk.place(graphs[points], generators, optimise=optimise, threads=1, client=client)
    assert figures(clustered) == figures(here)
    assert here.optimisation.stopped_by == stopped_by
    assert searches and all(branches >= 2 for _, branches in searches), searches
    if optimise == 30.0 and generators == 22:
        assert len(searches) == 2  # the early attempt, then the proof phase at the same threshold
    assert idle(client)


def test_worker_processes_give_the_same_proof(graphs, searches):
    here = trelk.place(graphs[500], 20, threads=1)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        clustered = trelk.place(graphs[500], 20, threads=1, client=client)
    assert figures(clustered) == figures(here)
    assert searches


def test_a_time_cap_ends_the_proof_on_the_cluster_and_its_tasks(graphs, client, searches):
    proven = trelk.place(graphs[700], 28, optimise=30.0, threads=2)
    assert proven.optimisation.proven_optimal
    capped = trelk.place(graphs[700], 28, optimise=2.0, threads=1, client=client)
    o = capped.optimisation
    assert searches
    assert o.stopped_by == "time limit" and not o.proven_optimal
    assert o.lower_bound <= proven.maximum_overlap <= capped.maximum_overlap
    assert len({tuple(p) for p in capped.locations.tolist()}) == 28
    assert capped.optimisation.seconds < 5.0
    assert idle(client)


def test_a_first_ctrl_c_during_the_cluster_proof_keeps_the_best_placement(graphs, client, monkeypatch):
    run = trelk._proof.ClusterRunner.__call__
    searches = []

    def interrupted(self, tally):
        searches.append(tally.threshold)
        if len(searches) == 2:  # the proof phase: Ctrl-C half a second in
            threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
        return run(self, tally)

    monkeypatch.setattr(trelk._proof.ClusterRunner, "__call__", interrupted)
    proven = trelk.place(graphs[700], 28, optimise=30.0, threads=2)
    started = time.monotonic()
    with pytest.warns(trelk.TrelkWarning, match="interrupted"):
        stopped = trelk.place(graphs[700], 28, optimise=30.0, threads=1, client=client)
    assert len(searches) == 2
    assert time.monotonic() - started < 20.0
    o = stopped.optimisation
    assert o.stopped_by == "interrupted" and not o.proven_optimal
    assert o.lower_bound <= proven.maximum_overlap <= stopped.maximum_overlap
    assert idle(client)


def test_a_failing_worker_raises_and_a_client_needs_the_optimiser(graphs, client, monkeypatch):
    def broken(token, graph, spec):
        raise MemoryError("no room for the problem")

    monkeypatch.setattr(trelk._proof, "_worker_problem", broken)
    with pytest.raises(RuntimeError, match="proof on the cluster failed: a task failed .*MemoryError: no room for "
                                           "the problem") as caught:
        trelk.place(graphs[500], 20, threads=1, client=client)
    assert caught.value.placement.optimisation.stopped_by == "interrupted"
    assert idle(client)
    with pytest.raises(ValueError, match="client .* needs the optimiser"):
        trelk.place(graphs[500], 20, optimise=False, client=client)
    with pytest.raises(TypeError, match="client must be a dask.distributed Client"):
        trelk.place(graphs[500], 20, client=object())


@pytest.fixture
def own_cluster():
    """A cluster of its own, for a test that breaks it (its workers do not
    try for long to reach a scheduler that is gone)."""
    with dask.config.set({"distributed.comm.timeouts.connect": "3s"}), \
            distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False, dashboard_address=None,
                                     silence_logs=50) as cluster:
        yield cluster


def breaks_during_the_proof_phase(monkeypatch, fault):
    """Has fault() run half a second into the second search on the cluster
    (the proof phase, some seconds long); returns when it ran (a list)."""
    run = trelk._proof.ClusterRunner.__call__
    broken = []
    searches = []

    def breaking(self, tally):
        searches.append(tally.threshold)
        if len(searches) == 2:
            def act():
                broken.append(time.monotonic())
                fault()
            threading.Timer(0.5, act).start()
        return run(self, tally)

    monkeypatch.setattr(trelk._proof.ClusterRunner, "__call__", breaking)
    return broken


def expect_best_placement(error, generators):
    placement = error.placement
    assert isinstance(placement, trelk.Placement)
    assert len({tuple(p) for p in placement.locations.tolist()}) == generators
    o = placement.optimisation
    assert not o.proven_optimal and o.stopped_by == "interrupted"
    assert o.lower_bound < placement.maximum_overlap


# (what breaks, the cause the error names): the client closed under the
# call; every worker gone (the cluster scaled to none); the scheduler gone.
FAULTS = [("client", "the client was closed"), ("workers", "the cluster has (had )?no workers"),
          ("scheduler", "the client lost its connection to the scheduler")]


@pytest.mark.parametrize("broken_part, cause", FAULTS)
def test_a_cluster_that_breaks_during_the_proof_raises_with_the_best_placement(graphs, own_cluster, monkeypatch,
                                                                                broken_part, cause):
    client = distributed.Client(own_cluster)
    faults = {"client": client.close, "workers": lambda: own_cluster.scale(0),
              "scheduler": lambda: own_cluster.sync(own_cluster.scheduler.close)}
    fault = faults[broken_part]
    broken = breaks_during_the_proof_phase(monkeypatch, fault)
    with pytest.raises(RuntimeError, match="the optimiser's proof on the cluster failed: " + cause) as caught:
        trelk.place(graphs[700], 28, optimise=60.0, threads=1, client=client)
    ended = time.monotonic()
    assert broken, "the call ended before the cluster broke"
    # Within seconds of the cause (the workers' ten seconds of grace included), not at the time limit.
    assert ended - broken[0] < (18.0 if broken_part == "workers" else 8.0)
    expect_best_placement(caught.value, 28)
    if broken_part == "client":
        # The closed client's tasks stop searching on the (in-process) workers
        # too, within a second: the process then no longer uses the CPU.
        time.sleep(1.0)
        cpu = time.process_time()
        time.sleep(1.0)
        assert time.process_time() - cpu < 0.5
    client.close()


def test_killed_worker_processes_raise_with_the_best_placement(graphs, monkeypatch):
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=50) as cluster, distributed.Client(cluster) as client:
        pids = list(client.run(os.getpid).values())
        broken = breaks_during_the_proof_phase(monkeypatch, lambda: [os.kill(pid, signal.SIGKILL) for pid in pids])
        # The nannies start new workers, which may be back before the runner looks.
        with pytest.raises(RuntimeError, match="the optimiser's proof on the cluster failed: (the cluster has (had )?"
                                               "no workers|a task failed)") as caught:
            trelk.place(graphs[700], 28, optimise=60.0, threads=1, client=client)
        assert broken and time.monotonic() - broken[0] < 18.0
    expect_best_placement(caught.value, 28)


def test_kept_locations_travel_to_the_workers(graphs, client, searches):
    graph = graphs[700]
    keep = trelk.place(graph, 24, optimise=False).locations[-4:]
    here = trelk.place(graph, 24, keep=keep, threads=1)
    there = trelk.place(graph, 24, keep=keep, threads=1, client=client)
    assert figures(there) == figures(here)
    assert searches
