#!/usr/bin/env python3
"""The Python package against the command line on the 2,500-point complete graph.

Run with the interpreter of an environment into which `pip install .` put
the package, from any directory; every figure of one invocation is measured
side by side.

1. place on Graph.from_arrays of the graph's rows (in memory, no text)
   against the command line on the CSV of the same rows, N = 10: wall time
   (median of --repeats, each in a fresh process) and peak memory (the
   process's peak resident set), with the arrays' own size; place with
   optimise=False, the command line's own placement.
1b. The default place (the optimiser under the interactive budgets) on the
   graph already built: its wall time, and its largest overlap beside the
   search's.
2. A sweep of N = 5 to 40 on that graph (read once from the CSV) against the
   36 separate command-line runs, one after another.
3. The same sweep on a dask.distributed local cluster of two workers: the
   same table, and its time.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Run in a fresh interpreter: the arrays are loaded from .npy files (not
# timed), then the graph is built from them and one placement made.
PLACE_CHILD = r"""
import json, resource, sys, time
import numpy as np
import trelk
directory, generators, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
interpreter = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
columns = [np.load(f"{directory}/{name}.npy") for name in ("x1", "y1", "x2", "y2", "qem", "linear")]
array_bytes = sum(c.nbytes for c in columns)
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
start = time.perf_counter()
graph = trelk.Graph.from_arrays(*columns)
built = time.perf_counter()
placement = trelk.place(graph, generators, optimise=False if mode == "search" else None)
end = time.perf_counter()
o = placement.optimisation
print(json.dumps({"seconds": end - start, "from_arrays": built - start, "place": end - built,
                  "peak": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024, "before": before,
                  "interpreter": interpreter,
                  "array_bytes": array_bytes, "locations": placement.locations.tolist(),
                  "maximum_overlap": placement.maximum_overlap, "mean_overlap": placement.mean_overlap,
                  "search_maximum_overlap": o.literal["maximum_overlap"] if o else placement.maximum_overlap,
                  "stopped_by": o.stopped_by if o else None, "lower_bound": o.lower_bound if o else None}))
"""


def measured(build_dir, work_dir, command):
    """Runs command under `trelk_bench measure` (a small process, since Linux
    keeps a peak resident set across exec and this script's own is large);
    returns its wall seconds, its peak resident set in bytes and its standard
    output."""
    report = os.path.join(work_dir, "measure.txt")
    done = subprocess.run([os.path.join(build_dir, "bench", "trelk_bench"), "measure", "--report", report, "--"]
                          + command, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{command} failed with status {done.returncode}: {done.stderr}")
    with open(report, encoding="utf-8") as handle:
        values = dict(line.split("\t") for line in handle.read().splitlines())
    return float(values["wall_seconds"]), int(values["peak_rss_kib"]) * 1024, done.stdout


def mib(value):
    return f"{value / 2**20:.0f} MiB"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"),
                        help="the build with the command line and make_complete_graph (benchmarks on)")
    parser.add_argument("--work-dir", default=os.path.join(tempfile.gettempdir(), "trelk-python-bench"))
    parser.add_argument("--points", type=int, default=2500)
    parser.add_argument("--generators", type=int, default=10)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--sweep", default="5:40", help="first:last count of the sweep")
    parser.add_argument("--skip-dask", action="store_true")
    options = parser.parse_args()

    import numpy as np
    import pandas as pd
    import trelk

    trelk_binary = os.path.join(options.build_dir, "trelk")
    os.makedirs(options.work_dir, exist_ok=True)
    graph_path = os.path.join(options.work_dir, f"complete{options.points}.csv")
    if not os.path.exists(graph_path):
        subprocess.run([os.path.join(options.build_dir, "bench", "make_complete_graph"), "--points",
                        str(options.points), "--output", graph_path], check=True)
    arrays_dir = os.path.join(options.work_dir, f"arrays{options.points}")
    if not os.path.exists(os.path.join(arrays_dir, "linear.npy")):
        os.makedirs(arrays_dir, exist_ok=True)
        frame = pd.read_csv(graph_path)
        for i, name in enumerate(("x1", "y1", "x2", "y2", "qem", "linear")):
            np.save(os.path.join(arrays_dir, f"{name}.npy"), np.ascontiguousarray(frame.iloc[:, i].to_numpy()))
        del frame
    print(f"graph: {graph_path} ({os.path.getsize(graph_path) / 1e6:.0f} MB); trelk {trelk.__version__} from "
          f"{os.path.dirname(trelk.__file__)}; load average {os.getloadavg()[0]:.1f}", flush=True)

    # 1. place on from_arrays against the command line on the CSV.
    cli_times, cli_peaks, py_times, py_peaks, py_parts = [], [], [], [], []
    out_dir = os.path.join(options.work_dir, "cli-out")
    for _ in range(options.repeats):
        seconds, peak, _ = measured(options.build_dir, options.work_dir,
                                    [trelk_binary, "--generators", str(options.generators), "--graph", graph_path,
                                     "--output-dir", out_dir, "--quiet"])
        cli_times.append(seconds)
        cli_peaks.append(peak)
        _, _, output = measured(options.build_dir, options.work_dir,
                                [sys.executable, "-c", PLACE_CHILD, arrays_dir, str(options.generators), "search"])
        result = json.loads(output)
        py_times.append(result["seconds"])
        py_peaks.append(result["peak"])
        py_parts.append(result)
    results = open(os.path.join(out_dir, "results.txt")).read().splitlines()
    cli_locations = [[int(v) for v in line.strip("()").split(", ")] for line in results[results.index(
        "Recommended sensor locations:") + 1:]]
    same = all(part["locations"] == cli_locations for part in py_parts)
    array_bytes = py_parts[0]["array_bytes"]
    print(f"\n## place, N = {options.generators}, {options.repeats} runs each (median)")
    print(f"command line on the CSV: {statistics.median(cli_times):.2f} s, peak {mib(statistics.median(cli_peaks))}")
    print(f"from_arrays + place:     {statistics.median(py_times):.2f} s "
          f"(from_arrays {statistics.median(p['from_arrays'] for p in py_parts):.2f} s, place "
          f"{statistics.median(p['place'] for p in py_parts):.2f} s), peak {mib(statistics.median(py_peaks))} "
          f"(before from_arrays {mib(py_parts[0]['before'])}: the interpreter with numpy and trelk "
          f"{mib(py_parts[0]['interpreter'])}, then the arrays)")
    interpreter = statistics.median(p["interpreter"] for p in py_parts)
    print(f"arrays: {mib(array_bytes)}; time ratio Python/command line "
          f"{statistics.median(py_times) / statistics.median(cli_times):.2f}; peak Python - (command line + arrays) "
          f"{(statistics.median(py_peaks) - statistics.median(cli_peaks) - array_bytes) / 2**20:+.0f} MiB, "
          "without the interpreter's own "
          f"{(statistics.median(py_peaks) - interpreter - statistics.median(cli_peaks) - array_bytes) / 2**20:+.0f}"
          " MiB; "
          f"same placement: {same}", flush=True)

    # 1b. The default place: the optimiser under the interactive budgets.
    defaults = []
    for _ in range(options.repeats):
        _, _, output = measured(options.build_dir, options.work_dir,
                                [sys.executable, "-c", PLACE_CHILD, arrays_dir, str(options.generators), "default"])
        defaults.append(json.loads(output))
    first_default = defaults[0]
    print(f"\n## default place (optimiser, interactive budgets), N = {options.generators}, {options.repeats} runs "
          f"(median)")
    print(f"place: {statistics.median(p['place'] for p in defaults):.2f} s (search alone "
          f"{statistics.median(p['place'] for p in py_parts):.2f} s); largest overlap "
          f"{first_default['maximum_overlap']:.4f} beside the search's {first_default['search_maximum_overlap']:.4f} "
          f"(ratio {first_default['search_maximum_overlap'] / max(first_default['maximum_overlap'], 1e-12):.1f}); "
          f"mean {first_default['mean_overlap']:.4f}; stopped by {first_default['stopped_by']}, lower bound "
          f"{first_default['lower_bound']:.4f}; the same in every run: "
          f"{all(p['locations'] == first_default['locations'] for p in defaults)}", flush=True)

    # 2. The sweep against separate runs.
    first, last = (int(v) for v in options.sweep.split(":"))
    counts = list(range(first, last + 1))
    start = time.perf_counter()
    separate = []
    for n in counts:
        run_dir = os.path.join(options.work_dir, f"sweep-cli/n{n}")
        done = subprocess.run([trelk_binary, "--generators", str(n), "--graph", graph_path, "--output-dir", run_dir,
                               "--json", "-"], capture_output=True, text=True, check=True)
        separate.append(json.loads(done.stdout))
    cli_seconds = time.perf_counter() - start
    start = time.perf_counter()
    graph = trelk.Graph.read(graph_path)
    read_seconds = time.perf_counter() - start
    table = trelk.sweep(graph, counts, optimise=False)
    sweep_seconds = time.perf_counter() - start
    same = all(row.maximum_overlap == report["maximum_overlap"] and row.mean_overlap == report["mean_overlap"]
               and row.locations.points.tolist() == [[loc["x"], loc["y"]] for loc in report["locations"]]
               for row, report in zip(table.itertuples(), separate))
    print(f"\n## sweep N = {first}..{last} ({len(counts)} counts)")
    print(f"{len(counts)} command-line runs: {cli_seconds:.1f} s")
    print(f"Graph.read + trelk.sweep: {sweep_seconds:.1f} s (read {read_seconds:.1f} s); ratio "
          f"{sweep_seconds / cli_seconds:.2f}; every row equals its command-line run: {same}", flush=True)

    # 3. The same sweep on a local Dask cluster of two workers.
    if not options.skip_dask:
        import distributed

        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                      silence_logs=40) as cluster, distributed.Client(cluster) as client:
            start = time.perf_counter()
            on_cluster = trelk.sweep(graph, counts, client=client, optimise=False)
            dask_seconds = time.perf_counter() - start
        same_table = on_cluster.drop(columns=["seconds", "locations"]).equals(
            table.drop(columns=["seconds", "locations"])) and \
            on_cluster["locations"].tolist() == table["locations"].tolist()
        print("\n## the sweep on a dask.distributed LocalCluster (2 worker processes, 1 thread each)")
        print(f"{dask_seconds:.1f} s (graph scattered to both workers); same table as the local sweep: {same_table}")
    print(f"\nload average at the end {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
