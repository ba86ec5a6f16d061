"""Graph.from_dem with its least-time searches on a Dask cluster: the same graph, byte for byte, whatever
the chunks and the workers; a cluster that breaks raises a RuntimeError naming the searches, within seconds."""

import threading
import time
import warnings

import pytest
import trelk
import trelk._dem_cluster
from conftest import DEM

distributed = pytest.importorskip("distributed")
dask = pytest.importorskip("dask")


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        yield client


def searched_chunks(stream):
    """The first source of every chunk the cluster searched, from its task stream."""
    return sorted(int(str(task["key"]).rsplit("-", 1)[1]) for task in stream.data if "trelk-dem" in str(task["key"]))


def built(tmp_path, name, **arguments):
    """The graph from_dem builds, its file's bytes, and the warnings it gave."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        graph = trelk.Graph.from_dem(str(DEM), threads=2, **arguments)
    path = tmp_path / name
    graph.write(path)
    return graph, path.read_bytes(), [str(w.message) for w in caught if issubclass(w.category, trelk.TrelkWarning)]


# (from_dem's arguments, the most sources per task): every target reached; the
# targets 10 and 12 sensors need on 318 points (the latter more than neighbours),
# in chunks that do not divide the points.
CASES = [({"step": 10}, 256), ({"step": 5, "generators": 10}, 7), ({"step": 5, "neighbours": 5, "generators": 12}, 50)]


@pytest.mark.parametrize("arguments, most", CASES)
def test_the_graph_built_on_a_cluster_is_the_one_built_here(client, monkeypatch, tmp_path, arguments, most):
    monkeypatch.setattr(trelk._dem_cluster, "_CHUNK_SOURCES", most)
    here, here_bytes, here_warnings = built(tmp_path, "here.csv", **arguments)
    with distributed.get_task_stream(client) as stream:
        there, there_bytes, there_warnings = built(tmp_path, "there.csv", client=client, **arguments)
    assert there_bytes == here_bytes
    assert (len(there), there.source_points, there.crs) == (len(here), here.source_points, here.crs)
    assert there.candidates.tolist() == here.candidates.tolist()
    assert there.relief[0].tobytes() == here.relief[0].tobytes() and there.relief[1] == here.relief[1]
    assert there.warnings == here.warnings and there_warnings == here_warnings
    # The sources were searched on the cluster, in several chunks of at most `most` sources.
    firsts = searched_chunks(stream)
    assert len(firsts) >= 2 and firsts[0] == 0 and firsts[-1] < here.source_points
    assert all(0 < later - first <= most for first, later in zip(firsts, firsts[1:]))
    # What the count keeps is said alike, as a TrelkWarning.
    assert any(text.startswith("keeping each point's") for text in there_warnings) == ("generators" in arguments)


def test_worker_processes_build_the_same_graph_from_the_model_they_are_sent(tmp_path):
    # The model travels pickled (its heights), and each worker process builds its own graph of moves.
    _, here_bytes, _ = built(tmp_path, "here.csv.gz", step=5, generators=10)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        with distributed.get_task_stream(client) as stream:
            _, there_bytes, _ = built(tmp_path, "there.csv.gz", step=5, generators=10, client=client)
        assert searched_chunks(stream), "no search ran on a worker"
    assert there_bytes == here_bytes


@pytest.fixture
def own_client():
    """A client of its own, for a test that closes it."""
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False, dashboard_address=None,
                                  silence_logs=50) as cluster:
        client = distributed.Client(cluster)
        yield client
        client.close()


def slow_tasks(monkeypatch):
    search = trelk._dem_cluster.rows_task

    def slow(model, first, count):
        time.sleep(0.2)
        return search(model, first, count)

    monkeypatch.setattr(trelk._dem_cluster, "rows_task", slow)
    monkeypatch.setattr(trelk._dem_cluster, "_CHUNK_SOURCES", 4)


def test_a_closed_client_raises_naming_the_searches_and_a_client_is_checked(own_client):
    own_client.close()
    with pytest.raises(RuntimeError, match="^Graph.from_dem's searches on the cluster failed: the client was closed$"):
        trelk.Graph.from_dem(str(DEM), step=10, client=own_client)
    with pytest.raises(TypeError, match="client must be a dask.distributed Client"):
        trelk.Graph.from_dem(str(DEM), step=10, client=object())


def test_a_client_closed_during_the_searches_ends_the_call_within_seconds(own_client, monkeypatch):
    slow_tasks(monkeypatch)  # 318 points in chunks of 4, a fifth of a second each: some 30 s of searches
    closed = []

    def close():
        closed.append(time.monotonic())
        own_client.close()

    threading.Timer(0.5, close).start()
    with pytest.raises(RuntimeError, match="^Graph.from_dem's searches on the cluster failed: the client was closed$"):
        trelk.Graph.from_dem(str(DEM), step=5, client=own_client)
    assert closed and time.monotonic() - closed[0] < 5.0


def test_a_failing_task_raises_with_its_sources_and_cause_and_bad_input_before_any_task(client, monkeypatch):
    def broken(model, first, count):
        raise MemoryError("no room for the rows")

    monkeypatch.setattr(trelk._dem_cluster, "rows_task", broken)
    with pytest.raises(RuntimeError, match=r"^Graph.from_dem's searches on the cluster failed: a task failed "
                                           r"\(sources \d+ to \d+\): MemoryError: no room for the rows$"):
        trelk.Graph.from_dem(str(DEM), step=10, client=client)
    # A model the count cannot use is refused here, before any task, as without a client.
    with pytest.raises(trelk.InputError, match="160 generators need at least 320 points"):
        trelk.Graph.from_dem(str(DEM), step=5, generators=160, client=client)
