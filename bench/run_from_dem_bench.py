#!/usr/bin/env python3
"""Time Graph.from_dem against trelk-graph followed by Graph.read of its file, on one terrain model.

The model is a GeoTIFF of Gaussian hills written by make_dem (built with the
benchmarks, -DTRELK_BUILD_BENCH=ON) in UTM zone 32N. Each repeat runs, in
turn and each in its own process under /usr/bin/time:

- the two-step way: trelk-graph --dem MODEL --output graph.csv, then a Python
  process that imports trelk and calls Graph.read on the file;
- the one-step way: a Python process that imports trelk and calls
  Graph.from_dem on the model with the same step and threads.

The two ways alternate, so that a change in the machine's load falls on
both. The script prints the median, fastest and slowest wall seconds and the
median CPU seconds (user + system) of each way, whole processes (the
interpreter's start and import included in both), and the seconds of the
calls alone as the Python processes time them (perf_counter and
process_time around the call). It checks that both ways give the same graph:
rows, source points and the same placement of 4 sensors.

With --callgrind it runs each process once under valgrind's callgrind
instead and prints the instructions each way executed, a count that does not
depend on the machine's load (valgrind runs the threads one at a time, so it
takes about fifty times as long: use a small model).

Run it with the Python into which the package trelk is installed.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# What a Python process runs: the call, timed, then a fingerprint of the graph.
CHILD = r"""
import json, sys, time
import trelk
kind, source, step, threads, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
wall, cpu = time.perf_counter(), time.process_time()
if kind == "read":
    graph = trelk.Graph.read(source, threads=threads)
else:
    graph = trelk.Graph.from_dem(source, step=step, threads=threads)
wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
placement = trelk.place(graph, 4, optimise=False, threads=threads)
with open(out, "w") as f:
    json.dump({"wall": wall, "cpu": cpu, "rows": len(graph), "points": graph.source_points,
               "locations": placement.locations.tolist(), "relief": graph.relief is not None}, f)
"""


def measure(command, work_dir):
    """Wall seconds and CPU seconds of one process."""
    timing = os.path.join(work_dir, "time.txt")
    subprocess.run(["/usr/bin/time", "-o", timing, "-f", "%e %U %S"] + command, check=True, cwd=work_dir)
    with open(timing) as f:
        wall, user, system = f.read().split()[-3:]
    return float(wall), float(user) + float(system)


def instructions(command, work_dir, name):
    """The instructions one process executed, all threads, counted by callgrind."""
    out = os.path.join(work_dir, f"callgrind.{name}")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + command, check=True,
                   cwd=work_dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    sys.exit(f"no instruction count in {out}")


def callgrind(args, dem, graph):
    """Both ways once under callgrind: the instructions of each."""
    dem_out = os.path.join(args.work_dir, "dem-callgrind.json")
    read_out = os.path.join(args.work_dir, "read-callgrind.json")
    made = instructions([os.path.join(args.build_dir, "trelk-graph"), "--dem", dem, "--output", graph, "--step",
                         str(args.step), "--threads", str(args.threads), "--quiet"], args.work_dir, "trelk-graph")
    read = instructions([sys.executable, "-c", CHILD, "read", graph, str(args.step), str(args.threads), read_out],
                        args.work_dir, "read")
    built = instructions([sys.executable, "-c", CHILD, "dem", dem, str(args.step), str(args.threads), dem_out],
                         args.work_dir, "from_dem")
    print("| way | instructions |")
    print("|---|---:|")
    print(f"| trelk-graph | {made:,} |")
    print(f"| Graph.read (whole Python process) | {read:,} |")
    print(f"| trelk-graph + Graph.read | {made + read:,} |")
    print(f"| Graph.from_dem (whole Python process) | {built:,} |")
    print(f"ratio from_dem / (trelk-graph + read): {built / (made + read):.3f}")


def load_average():
    try:
        return " ".join(open("/proc/loadavg").read().split()[:3])
    except OSError:
        return "unknown"


def row(name, walls, cpus):
    return (f"| {name} | {statistics.median(walls):.2f} | {min(walls):.2f} | {max(walls):.2f} | "
            f"{statistics.median(cpus):.2f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(REPO, "build"),
                        help="build with trelk-graph and bench/make_dem (default: build)")
    parser.add_argument("--work-dir", default="/tmp/trelk-from-dem-bench")
    parser.add_argument("--width", type=int, default=240)
    parser.add_argument("--height", type=int, default=200)
    parser.add_argument("--cell-size", type=float, default=30.0)
    parser.add_argument("--step", type=int, default=6)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--callgrind", action="store_true", help="count instructions under callgrind, once")
    args = parser.parse_args()
    args.build_dir = os.path.abspath(args.build_dir)

    os.makedirs(args.work_dir, exist_ok=True)
    dem = os.path.join(args.work_dir, f"dem_{args.width}x{args.height}.tif")
    subprocess.run([os.path.join(args.build_dir, "bench", "make_dem"), "--output", dem,
                    "--width", str(args.width), "--height", str(args.height),
                    "--cell-size", str(args.cell_size), "--seed", "7"], check=True)
    graph = os.path.join(args.work_dir, "graph.csv")
    print(f"model {args.width} x {args.height} cells of {args.cell_size:g} m, step {args.step}, "
          f"{args.threads} threads, {args.repeats} repeats")
    print("load average before:", load_average())
    if args.callgrind:
        callgrind(args, dem, graph)
        return

    two_walls, two_cpus, one_walls, one_cpus = [], [], [], []
    calls = {"trelk-graph + Graph.read": ([], []), "Graph.from_dem": ([], [])}
    answers = []
    for r in range(args.repeats):
        # The two-step way: trelk-graph, then Graph.read of its file.
        wall, cpu = measure([os.path.join(args.build_dir, "trelk-graph"), "--dem", dem, "--output", graph,
                             "--step", str(args.step), "--threads", str(args.threads), "--quiet"], args.work_dir)
        out = os.path.join(args.work_dir, f"read-{r}.json")
        read_wall, read_cpu = measure([sys.executable, "-c", CHILD, "read", graph, str(args.step),
                                       str(args.threads), out], args.work_dir)
        two_walls.append(wall + read_wall)
        two_cpus.append(cpu + read_cpu)
        with open(out) as f:
            read = json.load(f)
        calls["trelk-graph + Graph.read"][0].append(wall + read["wall"])
        calls["trelk-graph + Graph.read"][1].append(cpu + read["cpu"])
        # The one-step way.
        out = os.path.join(args.work_dir, f"dem-{r}.json")
        wall, cpu = measure([sys.executable, "-c", CHILD, "dem", dem, str(args.step), str(args.threads), out],
                            args.work_dir)
        one_walls.append(wall)
        one_cpus.append(cpu)
        with open(out) as f:
            built = json.load(f)
        calls["Graph.from_dem"][0].append(built["wall"])
        calls["Graph.from_dem"][1].append(built["cpu"])
        answers.append((read, built))
        print(f"repeat {r + 1}: load average {load_average()}", flush=True)

    for read, built in answers:
        for key in ("rows", "points", "locations"):
            if read[key] != built[key]:
                sys.exit(f"the graphs differ in {key}: {read[key]} against {built[key]}")
    rows, points = answers[0][0]["rows"], answers[0][0]["points"]
    print(f"both ways: {rows} rows, {points} source points, the same placement; relief kept by from_dem: "
          f"{answers[0][1]['relief']}")
    print()
    print("Whole processes (interpreter start and import included):")
    print()
    print("| way | median s | min s | max s | CPU s (median) |")
    print("|---|---:|---:|---:|---:|")
    print(row("trelk-graph + Graph.read", two_walls, two_cpus))
    print(row("Graph.from_dem", one_walls, one_cpus))
    print()
    print("The calls alone (trelk-graph's whole process plus the Graph.read call, against the from_dem call):")
    print()
    print("| way | median s | min s | max s | CPU s (median) |")
    print("|---|---:|---:|---:|---:|")
    for name, (walls, cpus) in calls.items():
        print(row(name, walls, cpus))
    print()
    print(f"CPU ratio from_dem / (trelk-graph + read): {statistics.median(one_cpus) / statistics.median(two_cpus):.3f}")
    print("load average after:", load_average())


if __name__ == "__main__":
    main()
