#!/usr/bin/env python3
"""Runs trelk_optimise_bench on generated graphs and prints a markdown table.

For every case it runs the benchmark twice, each in its own process: once with
the optimiser and once without (--no-optimise), so that the two peak memory
figures can be compared. Graphs are generated once with tools/make_graph.py
into --graph-dir. Python 3 standard library only.
"""
import argparse
import os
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
]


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


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", default="build-bench")
    parser.add_argument("--graph-dir", default="/tmp/trelk-bench/graphs")
    parser.add_argument("--only", default="", help="run only the cases whose name contains this text")
    options = parser.parse_args()
    binary = os.path.join(options.build_dir, "bench", "trelk_optimise_bench")
    os.makedirs(options.graph_dir, exist_ok=True)
    print("| case | search max | search mean | optimised max | optimised mean | lower bound | proven | stopped by "
          "| s to best max | s to proof | optimiser s | peak MiB | peak MiB without | ratio |")
    print("|---|---:|---:|---:|---:|---:|---|---|---:|---:|---:|---:|---:|---:|")
    for name, points, generators, boundary, extra in CASES:
        if options.only not in name:
            continue
        graph, boundary_file = graph_files(options.graph_dir, points, boundary, extra)
        arguments = ["--generators", str(generators), "--graph", graph]
        if boundary_file:
            arguments += ["--boundary", boundary_file]
        with_optimiser = run(binary, arguments)
        without = run(binary, arguments + ["--no-optimise"])
        peak = int(with_optimiser["peak_rss_kib"]) / 1024
        base = int(without["peak_rss_kib"]) / 1024
        proof = with_optimiser["seconds_to_proof"]
        print(f"| {name} | {with_optimiser['search_max']} | {with_optimiser['search_mean']} "
              f"| {with_optimiser['optimised_max']} | {with_optimiser['optimised_mean']} "
              f"| {with_optimiser['lower_bound']} | {with_optimiser['proven_optimal']} "
              f"| {with_optimiser['stopped_by']} | {with_optimiser['seconds_to_best_max']} "
              f"| {'-' if proof.startswith('-') else proof} | {with_optimiser['optimiser_seconds']} "
              f"| {peak:.0f} | {base:.0f} | {peak / base:.2f} |", flush=True)


if __name__ == "__main__":
    main()
