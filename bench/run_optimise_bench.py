#!/usr/bin/env python3
"""Runs trelk_optimise_bench on generated graphs and prints a markdown table.

For every case it runs the benchmark with the optimiser --repeat times and
once without (--no-optimise), each in its own process, so that the two peak
memory figures can be compared; timed figures are medians over the repeats.
With --compare-build-dir it also runs that build's benchmark (for example one
of an earlier commit) on the same cases, alternating with this one, and
prints its rows after each case. Graphs are generated once with
tools/make_graph.py into --graph-dir. Python 3 standard library only.
"""
import argparse
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# name, points, generators, boundary sample size (0: no boundary), extra make_graph options
CASES = [
    ("P=900 N=5", 900, 5, 0, []),
    ("P=900 N=10", 900, 10, 0, []),
    ("P=900 N=20", 900, 20, 0, []),
    ("P=2500 N=5", 2500, 5, 0, []),
    ("P=2500 N=10", 2500, 10, 0, []),
    ("P=2500 N=20", 2500, 20, 0, []),
    ("terrain P=900 N=10, 300 boundary points", 900, 10, 300, ["--hills", "12", "--relief", "0.3"]),
    ("P=10000 1000 nearest N=10", 10000, 10, 0, ["--neighbours", "1000"]),
    # make_graph.py takes the last --seed it is given.
    ("P=2500 seed 107 N=10", 2500, 10, 0, ["--seed", "107"]),
]

TIMED = ["seconds_to_best_max", "seconds_to_proof", "optimiser_seconds"]


def graph_files(graph_dir, points, boundary, extra):
    stem = f"p{points}" + ("-" + "-".join(x.lstrip("-") for x in extra) if extra else "")
    graph = os.path.join(graph_dir, stem + ".csv")
    boundary_file = os.path.join(graph_dir, f"{stem}-boundary{boundary}.csv") if boundary else None
    if not os.path.exists(graph) or (boundary_file and not os.path.exists(boundary_file)):
        command = [sys.executable, os.path.join(ROOT, "tools", "make_graph.py"), "--points", str(points),
                   "--seed", "1", "--output", graph] + extra
        if boundary_file:
            command += ["--boundary", boundary_file, "--boundary-mode", "sample", "--boundary-count", str(boundary)]
        subprocess.run(command, check=True)
    return graph, boundary_file


def run(binary, arguments):
    result = subprocess.run([binary] + arguments, check=True, capture_output=True, text=True)
    values = {}
    for line in result.stdout.splitlines():
        name, _, value = line.partition("\t")
        values[name] = value
    return values


def row(name, values, base):
    peak = int(values["peak_rss_kib"]) / 1024
    proof = values["seconds_to_proof"]
    return (f"| {name} | {values['search_max']} | {values['search_mean']} "
            f"| {values['optimised_max']} | {values['optimised_mean']} "
            f"| {values['max_count']} / {values['count_sum']} "
            f"| {values['lower_bound']} | {values['proven_optimal']} "
            f"| {values['stopped_by']} | {values['seconds_to_best_max']} "
            f"| {'-' if proof.startswith('-') else proof} | {values['optimiser_seconds']} "
            f"| {peak:.0f} | {base:.0f} | {peak / base:.2f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", default="build-bench")
    parser.add_argument("--compare-build-dir", default="", help="also run this build's benchmark on the same cases")
    parser.add_argument("--graph-dir", default="/tmp/trelk-bench/graphs")
    parser.add_argument("--only", default="", help="run only the cases whose name contains this text")
    parser.add_argument("--repeat", type=int, default=1, help="runs with the optimiser per case (medians of times)")
    parser.add_argument("--threads", type=int, default=2, help="threads of the optimiser")
    options = parser.parse_args()
    binary = os.path.join(options.build_dir, "bench", "trelk_optimise_bench")
    other = ""
    if options.compare_build_dir:
        other = os.path.join(options.compare_build_dir, "bench", "trelk_optimise_bench")
    os.makedirs(options.graph_dir, exist_ok=True)
    print("| case | search max | search mean | optimised max | optimised mean | max count / count sum | lower bound "
          "| proven | stopped by | s to best max | s to proof | optimiser s | peak MiB | peak MiB without | ratio |")
    print("|---|---:|---:|---:|---:|---:|---:|---|---|---:|---:|---:|---:|---:|---:|")
    for name, points, generators, boundary, extra in CASES:
        if options.only not in name:
            continue
        graph, boundary_file = graph_files(options.graph_dir, points, boundary, extra)
        arguments = ["--generators", str(generators), "--graph", graph]
        if boundary_file:
            arguments += ["--boundary", boundary_file]
        without = run(binary, arguments + ["--no-optimise"])
        base = int(without["peak_rss_kib"]) / 1024
        ours = []
        theirs = []
        arguments += ["--threads", str(options.threads)]
        for _ in range(options.repeat):
            ours.append(run(binary, arguments))
            if other:
                theirs.append(run(other, arguments))
        for label, runs in [("", ours), (" (compared build)", theirs)]:
            if not runs:
                continue
            values = dict(runs[0])
            for timed in TIMED:
                values[timed] = f"{statistics.median(float(r[timed]) for r in runs):.3f}"
            if any(r[k] != runs[0][k] for r in runs for k in ["max_count", "count_sum", "lower_bound_count"]):
                values["stopped_by"] += " (answers varied)"
            print(row(name + label, values, base), flush=True)


if __name__ == "__main__":
    main()
