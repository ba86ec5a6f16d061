"""The optimiser's proof on one machine's thread against a Dask LocalCluster of single-thread workers.

Run with the Python into which the package trelk is installed, with its dask
extra (pip install '.[dask]'):

    python bench/run_cluster_proof_bench.py [--points 900] [--generators 20] [--workers 2]

It generates the graph with tools/make_graph.py (seed 1; cached in the work
folder), then places the sensors twice with the optimiser under the command
line's budgets: on one thread without a client, and on one client thread with
a LocalCluster of `--workers` single-thread worker processes running the
proof's root branches. It prints the wall and CPU seconds of both (the
client's CPU and the workers', measured in each process), when the proof
phase ended in each (from the progress reports), the ratios, and
whether the placement, bound, proven flag and stopped_by are the same: the
script exits with status 1 when they differ.
"""

import argparse
import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import time

import trelk

ROOT = pathlib.Path(__file__).resolve().parents[1]


def cpu_seconds() -> float:
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def figures(placement):
    o = placement.optimisation
    return {"locations": placement.locations.tolist(), "maximum_overlap": placement.maximum_overlap,
            "mean_overlap": placement.mean_overlap, "lower_bound": o.lower_bound,
            "proven_optimal": o.proven_optimal, "stopped_by": o.stopped_by}


def timed(graph, generators, seconds, client=None):
    """The placement, its wall and CPU seconds, and when the proof phase ended.

    The proof phase ends where the count-sum phase ("reducing the mean")
    starts, as the progress reports show it (they come about every 0.1 s);
    None when that phase never started.
    """
    started, cpu = time.perf_counter(), cpu_seconds()
    proof_ended = []

    def progress(stage, _percent):
        if not proof_ended and stage.endswith("reducing the mean"):
            proof_ended.append(time.perf_counter() - started)

    placement = trelk.place(graph, generators, optimise=seconds, threads=1, client=client, progress=progress)
    return placement, time.perf_counter() - started, cpu_seconds() - cpu, (proof_ended or [None])[0]


def seconds_text(value):
    return "-" if value is None else f"{value:.1f} s"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--points", type=int, default=900)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--generators", type=int, default=20)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--seconds", type=float, default=3600.0, help="the optimiser's time cap (default 3600)")
    parser.add_argument("--work-dir", default=os.path.join(tempfile.gettempdir(), "trelk-cluster-proof-bench"))
    parser.add_argument("--skip-single", action="store_true", help="run the cluster only")
    args = parser.parse_args()

    from distributed import Client, LocalCluster

    work = pathlib.Path(args.work_dir)
    work.mkdir(parents=True, exist_ok=True)
    graph_path = work / f"g{args.points}-seed{args.seed}.csv"
    if not graph_path.exists():
        subprocess.run([sys.executable, str(ROOT / "tools" / "make_graph.py"), "--points", str(args.points),
                        "--seed", str(args.seed), "--output", str(graph_path)], check=True)
    graph = trelk.Graph.read(graph_path, threads=1)
    print(f"{args.points} points, seed {args.seed}, N = {args.generators}; load average {os.getloadavg()[0]:.2f}")

    single = None
    if not args.skip_single:
        single, wall, cpu, single_proof = timed(graph, args.generators, args.seconds)
        print(f"one thread:  {wall:8.1f} s wall, {cpu:8.1f} s CPU, proof phase ended at {seconds_text(single_proof)}; "
              f"{figures(single)['stopped_by']}, bound {single.optimisation.lower_bound:.6g}, "
              f"maximum {single.maximum_overlap:.6g}")

    with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, dashboard_address=None,
                      silence_logs=40) as cluster, Client(cluster) as client:
        workers_before = client.run(cpu_seconds)
        clustered, cluster_wall, client_cpu, cluster_proof = timed(graph, args.generators, args.seconds, client)
        workers_after = client.run(cpu_seconds)
    worker_cpu = sum(workers_after[w] - workers_before[w] for w in workers_after)
    print(f"cluster:     {cluster_wall:8.1f} s wall, {client_cpu:8.1f} s CPU here + {worker_cpu:.1f} s on "
          f"{args.workers} workers, proof phase ended at {seconds_text(cluster_proof)}; "
          f"{figures(clustered)['stopped_by']}, bound "
          f"{clustered.optimisation.lower_bound:.6g}, maximum {clustered.maximum_overlap:.6g}")
    print(f"load average after: {os.getloadavg()[0]:.2f}")
    if single is None:
        return 0
    print(f"cluster / one thread, wall: {cluster_wall / wall:.2f}")
    if single_proof and cluster_proof:
        # The count-sum phase after the proof runs on the client alone, so
        # the whole placement's ratio understates what the cluster does.
        print(f"cluster / one thread, to the end of the proof phase: {cluster_proof / single_proof:.2f}")
    same = figures(single) == figures(clustered)
    print("same placement, bound, proven flag and stopped_by:", "yes" if same else "NO")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
