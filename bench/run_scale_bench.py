#!/usr/bin/env python3
"""The optimiser at real size: terrain models of 2,500 to 100,000 points, the whole road timed.

For each case it makes a synthetic model with make_dem, sizes the graph for N
sensors with `trelk-graph --generators N`, runs `trelk --generators N --optimise
--threads T --json` and scores a k-means layout of the same points with
`trelk --evaluate`. Each program runs as a child of `trelk_bench measure`,
which records its wall seconds and peak memory. It prints a markdown table:
the graph's time and memory, the run's time up to the optimiser (load and
prepare: the report's processing time), the optimiser's time, the whole run's
time and peak memory, the largest overlap, the proven bound and the k-means
layout's largest overlap. Medians over --repeats runs of trelk; the graph and
the k-means score are made once. Python standard library only.
"""

import argparse
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile

# name: (model cells per side, sensors); step 4 gives about (cells / 4)^2 points.
CASES = {
    "2500": (200, 20),
    "10000": (400, 40),
    "22500": (600, 50),
    "50000": (896, 70),
    "100000": (1265, 100),
}


def measure(build, report, arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
    command = [os.path.join(build, "bench", "trelk_bench"), "measure", "--report", report, "--"] + arguments
    subprocess.run(command, check=False, stdout=stdout, stderr=stderr)
    values = {}
    with open(report, encoding="utf-8") as f:
        for line in f:
            key, value = line.split("\t")
            values[key] = float(value)
    if values.get("exit_status", 1) != 0:
        sys.exit(f"run_scale_bench: {' '.join(arguments)} exited with status {int(values['exit_status'])}")
    return values


def source_points(graph):
    """The graph's source points in file order (trelk-graph writes each source's rows together)."""
    points = []
    last = None
    with open(graph, encoding="utf-8") as f:
        next(f)
        for line in f:
            comma = line.index(",", line.index(",") + 1)
            key = line[:comma]
            if key != last:
                last = key
                x, y = key.split(",")
                points.append((int(x), int(y)))
    return points


def kmeans_layout(points, count, iterations=30):
    """Lloyd's k-means on the points' coordinates, started from a lattice over their bounding box,
    each centre then snapped to the nearest point not yet taken. Centres are looked up on a grid
    of cells, so that each iteration takes time in the number of points."""
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    span = max(max(xs) - min(xs), max(ys) - min(ys), 1)
    columns = math.ceil(math.sqrt(count))
    lattice_rows = math.ceil(count / columns)
    centres = []
    for k in range(count):
        row, column = divmod(k, columns)
        in_row = min(columns, count - row * columns)
        centres.append(
            (
                min(xs) + (column + 0.5) * (max(xs) - min(xs)) / in_row,
                min(ys) + (row + 0.5) * (max(ys) - min(ys)) / lattice_rows,
            )
        )
    for _ in range(iterations):
        cell = span / math.sqrt(count)
        grid = {}
        for k, (cx, cy) in enumerate(centres):
            grid.setdefault((int(cx // cell), int(cy // cell)), []).append(k)
        sums = [[0.0, 0.0, 0] for _ in centres]
        for x, y in points:
            gx, gy = int(x // cell), int(y // cell)
            best, best_d = -1, math.inf
            radius = 1
            while best < 0 or radius <= 2:
                for dx in range(-radius, radius + 1):
                    for dy in range(-radius, radius + 1):
                        for k in grid.get((gx + dx, gy + dy), ()):
                            d = (centres[k][0] - x) ** 2 + (centres[k][1] - y) ** 2
                            if d < best_d or (d == best_d and k < best):
                                best, best_d = k, d
                radius += 1
            sums[best][0] += x
            sums[best][1] += y
            sums[best][2] += 1
        centres = [(s[0] / s[2], s[1] / s[2]) if s[2] else c for s, c in zip(sums, centres)]
    taken = set()
    layout = []
    for cx, cy in centres:
        nearest = min(
            (p for p in points if p not in taken and abs(p[0] - cx) < span / 10 and abs(p[1] - cy) < span / 10),
            key=lambda p: ((p[0] - cx) ** 2 + (p[1] - cy) ** 2, p),
            default=None,
        )
        if nearest is None:
            nearest = min((p for p in points if p not in taken), key=lambda p: ((p[0] - cx) ** 2 + (p[1] - cy) ** 2, p))
        taken.add(nearest)
        layout.append(nearest)
    return layout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--work-dir", default=os.path.join(tempfile.gettempdir(), "trelk-scale-bench"))
    parser.add_argument("--cases", default="2500,10000,22500", help="comma-separated: " + ",".join(CASES))
    parser.add_argument("--repeats", type=int, default=1)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--skip-kmeans", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    os.makedirs(args.work_dir, exist_ok=True)
    rows = []
    for name in args.cases.split(","):
        cells, sensors = CASES[name]
        work = os.path.join(args.work_dir, name)
        os.makedirs(work, exist_ok=True)
        dem = os.path.join(work, "site.tif")
        graph = os.path.join(work, "graph.csv")
        report = os.path.join(work, "measure.txt")
        new_graph = os.path.join(work, "graph-new.csv")  # renamed once complete
        if not os.path.exists(dem):
            subprocess.run(
                [
                    os.path.join(build, "bench", "make_dem"),
                    "--output",
                    dem,
                    "--width",
                    str(cells),
                    "--height",
                    str(cells),
                    "--cell-size",
                    "2",
                    "--hills",
                    "8",
                ],
                check=True,
                stdout=subprocess.DEVNULL,
            )
        graph_run = measure(
            build,
            report,
            [
                os.path.join(build, "trelk-graph"),
                "--dem",
                dem,
                "--step",
                "4",
                "--generators",
                str(sensors),
                "--output",
                new_graph,
            ],
        )
        os.replace(new_graph, graph)
        # trelk-graph writes the coordinate system as graph-new.prj, where GIS software looks for it.
        os.replace(os.path.splitext(new_graph)[0] + ".prj", os.path.splitext(graph)[0] + ".prj")
        runs = []
        for repeat in range(args.repeats):
            out = os.path.join(work, f"run{repeat + 1}")
            os.makedirs(out, exist_ok=True)
            json_file = os.path.join(out, "report.json")
            measured = measure(
                build,
                report,
                [
                    os.path.join(build, "trelk"),
                    "--generators",
                    str(sensors),
                    "--graph",
                    graph,
                    "--optimise",
                    "--threads",
                    str(args.threads),
                    "--quiet",
                    "--json",
                    json_file,
                    "--output-dir",
                    out,
                ],
            )
            with open(json_file, encoding="utf-8") as f:
                result = json.load(f)
            runs.append((measured, result))
        kmeans = None
        if not args.skip_kmeans:
            points = source_points(graph)
            layout_file = os.path.join(work, "kmeans.csv")
            with open(layout_file, "w", encoding="utf-8") as f:
                f.write("x,y\n")
                for x, y in kmeans_layout(points, sensors):
                    f.write(f"{x},{y}\n")
            out = os.path.join(work, "kmeans")
            os.makedirs(out, exist_ok=True)
            json_file = os.path.join(out, "report.json")
            measure(
                build,
                report,
                [
                    os.path.join(build, "trelk"),
                    "--graph",
                    graph,
                    "--evaluate",
                    layout_file,
                    # The layout is the boundary too: the run then estimates its
                    # memory for N candidates (the score does not change).
                    "--boundary",
                    layout_file,
                    "--quiet",
                    "--json",
                    json_file,
                    "--output-dir",
                    out,
                ],
            )
            with open(json_file, encoding="utf-8") as f:
                kmeans = json.load(f)["maximum_overlap"]
        last = runs[-1][1]
        rows.append(
            {
                "points": last["source_points"],
                "sensors": sensors,
                "K": last["neighbourhood_size"],
                "graph_s": graph_run["wall_seconds"],
                "graph_mib": graph_run["peak_rss_kib"] / 1024,
                "prepare_s": statistics.median(r["processing_time_ms"] / 1000 for _, r in runs),
                "optimiser_s": statistics.median(r["optimisation"]["seconds"] for _, r in runs),
                "run_s": statistics.median(m["wall_seconds"] for m, _ in runs),
                "run_mib": statistics.median(m["peak_rss_kib"] / 1024 for m, _ in runs),
                "maximum": [r["maximum_overlap"] for _, r in runs],
                "bound": [r["optimisation"]["lower_bound"] for _, r in runs],
                "stopped_by": sorted({r["optimisation"]["stopped_by"] for _, r in runs}),
                "kmeans": kmeans,
            }
        )
        print(json.dumps(rows[-1]), file=sys.stderr)
    print(
        "| points | N | K | trelk-graph | its memory | load + prepare | optimiser | whole run | its peak memory"
        " | largest overlap | proven bound | stopped by | k-means layout's largest overlap |"
    )
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|")
    for r in rows:
        kmeans = "" if r["kmeans"] is None else f"{r['kmeans']:.4f}"
        print(
            f"| {r['points']:,} | {r['sensors']} | {r['K']} | {r['graph_s']:.1f} s | {r['graph_mib']:.0f} MiB"
            f" | {r['prepare_s']:.1f} s | {r['optimiser_s']:.1f} s | {r['run_s']:.1f} s | {r['run_mib']:.0f} MiB"
            f" | {' / '.join(f'{m:.4f}' for m in r['maximum'])} | {' / '.join(f'{b:.4f}' for b in r['bound'])}"
            f" | {', '.join(r['stopped_by'])} | {kmeans} |"
        )


if __name__ == "__main__":
    main()
