#!/usr/bin/env python3
"""Time Graph.from_dem here against Graph.from_dem(client=) on a LocalCluster, on one terrain model.

The model is a GeoTIFF of Gaussian hills written by make_dem (built with the
benchmarks, -DTRELK_BUILD_BENCH=ON) in UTM zone 32N. Each repeat runs, in
turn, from_dem with its searches on this machine's threads, then with a
client of a LocalCluster of worker processes (started once, before the
repeats, and kept: a cluster outlives many calls). The script prints the
median, fastest and slowest wall seconds of each way and checks that both
write the same graph file, byte for byte.

Run it with the Python into which the package trelk is installed (with its
dask extra).
"""

import argparse
import os
import statistics
import subprocess
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(REPO, "build"), help="build with bench/make_dem")
    parser.add_argument("--work-dir", default="/tmp/trelk-dem-cluster-bench")
    parser.add_argument("--width", type=int, default=400)
    parser.add_argument("--height", type=int, default=400)
    parser.add_argument("--cell-size", type=float, default=2.0)
    parser.add_argument("--step", type=int, default=4)
    parser.add_argument("--generators", type=int, default=50)
    parser.add_argument("--threads", type=int, default=2, help="threads here, and worker processes of one thread")
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()

    import distributed
    import trelk

    os.makedirs(args.work_dir, exist_ok=True)
    dem = os.path.join(args.work_dir, f"dem_{args.width}x{args.height}.tif")
    subprocess.run([os.path.join(os.path.abspath(args.build_dir), "bench", "make_dem"), "--output", dem,
                    "--width", str(args.width), "--height", str(args.height),
                    "--cell-size", str(args.cell_size), "--seed", "7"], check=True)
    print(f"model {args.width} x {args.height} cells of {args.cell_size:g} m, step {args.step}, "
          f"generators {args.generators}, {args.threads} threads here or {args.threads} worker processes, "
          f"{args.repeats} repeats; load average before: {os.getloadavg()[0]:.2f}")

    def timed(name, **extra):
        started = time.perf_counter()
        graph = trelk.Graph.from_dem(dem, step=args.step, generators=args.generators, threads=args.threads,
                                     **extra)
        seconds = time.perf_counter() - started
        path = os.path.join(args.work_dir, name)
        graph.write(path)
        with open(path, "rb") as file:
            return seconds, file.read(), len(graph), graph.source_points

    walls = {"here": [], "cluster": []}
    with distributed.LocalCluster(n_workers=args.threads, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40) as cluster, \
            distributed.Client(cluster) as client:
        for _ in range(args.repeats):
            here, here_bytes, rows, points = timed("here.csv")
            there, there_bytes, _, _ = timed("there.csv", client=client)
            if here_bytes != there_bytes:
                raise SystemExit("the graphs differ")
            walls["here"].append(here)
            walls["cluster"].append(there)
    print(f"{points} points, {rows} rows; the same graph file both ways")
    print("| way | median s | fastest | slowest |")
    print("|---|---|---|---|")
    for name, values in walls.items():
        print(f"| {name} | {statistics.median(values):.2f} | {min(values):.2f} | {max(values):.2f} |")


if __name__ == "__main__":
    main()
