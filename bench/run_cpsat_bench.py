#!/usr/bin/env python3
"""trelk's optimiser beside OR-Tools CP-SAT on the same pair counts.

For every case it generates the graph (tools/make_graph.py, cached in
--graph-dir), runs trelk_optimise_bench (the search, then the optimiser with
its default limit unless --trelk-limit says otherwise) and trelk_count_table
(the optimiser's pair counts of its candidates), and solves the same problem
with CP-SAT in two stages, as trelk orders its objective:

1. the largest count, by the threshold model from above: one Boolean per
   candidate, N of them chosen, and the pairs above the threshold not both
   (greedy cliques of them as at-most-one constraints, plus the pair
   clauses); first at the largest count of all, then at one below the best
   placement found, until a threshold holds none (proven) or the time is up
   (the bound is then 0);
2. the count sum at the largest count stage 1 found: pairs above it may not
   both be chosen (greedy cliques of those pairs as at-most-one constraints,
   plus the pair clauses); per pair within it a Boolean forced by its two
   candidates; minimise the sum of their counts.

It prints one markdown table: trelk's and CP-SAT's best, bound and seconds
for the largest count and for the count sum. CP-SAT is a benchmark-only
dependency (pip install ortools, in a virtual environment of its own): trelk
and its tests never need it.
"""
import argparse
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# name, points, generators, boundary (0: none; "ring": the grid's outer ring; M: a sample of M), make_graph options
CASES = [
    ("P=1600 hills 10 relief 0.3, 400 boundary points, N=40", 1600, 40, 400, ["--hills", "10", "--relief", "0.3"]),
    ("P=900, 200 boundary points, N=12", 900, 12, 200, []),
    ("P=900 flat, boundary ring, N=20", 900, 20, "ring", ["--hills", "0"]),
    ("P=2500, 300 boundary points, N=25", 2500, 25, 300, []),
    ("P=400 flat, N=30", 400, 30, 0, ["--hills", "0"]),
]


def graph_files(graph_dir, points, boundary, extra):
    stem = f"p{points}" + ("-" + "-".join(x.lstrip("-") for x in extra) if extra else "")
    graph = os.path.join(graph_dir, stem + ".csv")
    boundary_file = os.path.join(graph_dir, f"{stem}-boundary{boundary}.csv") if boundary else None
    if not os.path.exists(graph) or (boundary_file and not os.path.exists(boundary_file)):
        os.makedirs(graph_dir, exist_ok=True)
        command = [sys.executable, os.path.join(ROOT, "tools", "make_graph.py"), "--points", str(points),
                   "--seed", "1", "--output", graph] + extra
        if boundary_file:
            command += ["--boundary", boundary_file]
            if boundary != "ring":
                command += ["--boundary-mode", "sample", "--boundary-count", str(boundary)]
        subprocess.run(command, check=True)
    return graph, boundary_file


def trelk_figures(build_dir, graph, boundary, generators, limit, threads):
    command = [os.path.join(build_dir, "bench", "trelk_optimise_bench"), "--generators", str(generators),
               "--graph", graph, "--threads", str(threads), "--limit", str(limit)]
    if boundary:
        command += ["--boundary", boundary]
    result = subprocess.run(command, check=True, capture_output=True, text=True)
    values = {}
    for line in result.stdout.splitlines():
        name, _, value = line.partition("\t")
        values.setdefault(name, value)
    return values


def count_table(build_dir, graph, boundary, generators):
    command = [os.path.join(build_dir, "bench", "trelk_count_table"), "--generators", str(generators),
               "--graph", graph]
    if boundary:
        command += ["--boundary", boundary]
    lines = subprocess.run(command, check=True, capture_output=True, text=True).stdout.splitlines()
    head = lines[0].split()
    candidates, sensors = int(head[1]), int(head[3])
    pairs = [tuple(int(v) for v in line.split()) for line in lines[1:]]
    return candidates, sensors, pairs


def greedy_cliques(candidates, edges):
    """Cliques of the graph of edges that cover each edge at least once, grown greedily."""
    neighbours = [set() for _ in range(candidates)]
    for a, b in edges:
        neighbours[a].add(b)
        neighbours[b].add(a)
    uncovered = {(min(a, b), max(a, b)) for a, b in edges}
    cliques = []
    for a, b in sorted(uncovered):
        if (a, b) not in uncovered:
            continue
        clique = [a, b]
        common = neighbours[a] & neighbours[b]
        while common:
            # The vertex that covers the most uncovered edges into the clique.
            pick = max(sorted(common), key=lambda v: sum((min(u, v), max(u, v)) in uncovered for u in clique))
            clique.append(pick)
            common &= neighbours[pick]
        for i, u in enumerate(clique):
            for v in clique[i + 1:]:
                uncovered.discard((min(u, v), max(u, v)))
        cliques.append(clique)
    return cliques


def solve(model, seconds, threads):
    from ortools.sat.python import cp_model

    solver = cp_model.CpSolver()
    solver.parameters.max_time_in_seconds = seconds
    solver.parameters.num_workers = threads
    begin = time.monotonic()
    status = solver.Solve(model)
    elapsed = time.monotonic() - begin
    if status not in (cp_model.OPTIMAL, cp_model.FEASIBLE):
        return None, None, elapsed, solver.StatusName(status)
    return round(solver.ObjectiveValue()), round(solver.BestObjectiveBound()), elapsed, solver.StatusName(status)


def threshold_model(candidates, sensors, pairs, threshold):
    """The model of placements within threshold: sensors of the candidates,
    no two of a pair above it (greedy cliques of such pairs as at-most-one
    constraints, plus the clauses). (model, the candidates' variables)."""
    from ortools.sat.python import cp_model

    model = cp_model.CpModel()
    x = [model.NewBoolVar(f"x{v}") for v in range(candidates)]
    model.Add(sum(x) == sensors)
    conflicts = [(a, b) for a, b, c in pairs if c > threshold]
    for clique in greedy_cliques(candidates, conflicts):
        model.AddAtMostOne([x[v] for v in clique])
    for a, b in conflicts:
        model.AddBoolOr([x[a].Not(), x[b].Not()])
    return model, x


def within(candidates, sensors, pairs, threshold, seconds, threads):
    """CP-SAT's answer at one threshold: a placement whose counts are all at
    most threshold (its members), "none" when it proved there is none, or
    "unknown" (threshold_model)."""
    from ortools.sat.python import cp_model

    model, x = threshold_model(candidates, sensors, pairs, threshold)
    solver = cp_model.CpSolver()
    solver.parameters.max_time_in_seconds = max(seconds, 0.01)
    solver.parameters.num_workers = threads
    status = solver.Solve(model)
    if status in (cp_model.OPTIMAL, cp_model.FEASIBLE):
        return [v for v in range(candidates) if solver.Value(x[v])]
    return "none" if status == cp_model.INFEASIBLE else "unknown"


def largest_count(candidates, sensors, pairs, seconds, threads):
    """The threshold model from above: a placement within the largest count,
    then one below the best found, until a threshold holds none (proven) or
    the time is up. (best, bound, seconds, status)."""
    count = {(a, b): c for a, b, c in pairs}
    begin = time.monotonic()
    best = max(count.values(), default=0)
    bound = 0
    while bound < best:
        left = seconds - (time.monotonic() - begin)
        if left <= 0:
            break
        answer = within(candidates, sensors, pairs, best - 1, left, threads)
        if answer == "none":
            bound = best
        elif answer == "unknown":
            break
        else:
            best = max((count.get((a, b), 0) for i, a in enumerate(answer) for b in answer[i + 1:]), default=0)
    return best, bound, time.monotonic() - begin, "OPTIMAL" if bound == best else "FEASIBLE"


def count_sum(candidates, sensors, pairs, threshold, seconds, threads):
    model, x = threshold_model(candidates, sensors, pairs, threshold)
    terms = []
    for a, b, c in pairs:
        if c <= threshold:
            both = model.NewBoolVar(f"p{a}_{b}")
            model.AddBoolOr([x[a].Not(), x[b].Not(), both])
            terms.append(c * both)
    model.Minimize(sum(terms))
    return solve(model, seconds, threads)


def shown(best, bound):
    if best is None:
        return "none found"
    return f"{best} (proven)" if best == bound else f"{best}, bound {bound}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build",
                        help="the build with trelk_optimise_bench and trelk_count_table")
    parser.add_argument("--graph-dir", default="/tmp/trelk-bench/graphs")
    parser.add_argument("--only", default="", help="run only the cases whose name contains this text")
    parser.add_argument("--threads", type=int, default=2, help="threads of trelk's optimiser and CP-SAT's workers")
    parser.add_argument("--trelk-limit", type=float, default=60.0, help="trelk's --optimise limit in seconds")
    parser.add_argument("--seconds", type=float, default=60.0, help="CP-SAT's limit for each of its two stages")
    parser.add_argument("--max-candidates", type=int, default=1000,
                        help="cases with more candidates are left to trelk alone (the pair model grows as C^2)")
    options = parser.parse_args()
    try:
        import ortools  # noqa: F401
    except ImportError:
        sys.exit("run_cpsat_bench.py needs OR-Tools: pip install ortools (a benchmark-only dependency)")

    print("| case | candidates | trelk: largest count | s to proof | trelk: count sum | trelk s | "
          "CP-SAT: largest count | s | CP-SAT: count sum | s |")
    print("|---|---:|---|---:|---|---:|---|---:|---|---:|")
    for name, points, generators, boundary, extra in CASES:
        if options.only not in name:
            continue
        graph, boundary_file = graph_files(options.graph_dir, points, boundary, extra)
        trelk = trelk_figures(options.build_dir, graph, boundary_file, generators, options.trelk_limit,
                              options.threads)
        trelk_max = shown(int(trelk["max_count"]), int(trelk["lower_bound_count"]))
        trelk_sum = (f"{trelk['count_sum']} (proven)" if trelk["sum_proven_optimal"] == "yes"
                     else f"{trelk['count_sum']}, bound {trelk['sum_lower_bound']}")
        candidates, sensors, pairs = count_table(options.build_dir, graph, boundary_file, generators)
        to_proof = float(trelk["seconds_to_proof"])
        proof = f"{to_proof:.1f}" if to_proof >= 0 else "-"
        row = (f"| {name} | {candidates} | {trelk_max} | {proof} | {trelk_sum} | "
               f"{float(trelk['optimiser_seconds']):.1f} |")
        if candidates > options.max_candidates:
            print(row + " not run | | not run | |", flush=True)
            continue
        best, bound, seconds, _ = largest_count(candidates, sensors, pairs, options.seconds, options.threads)
        row += f" {shown(best, bound)} | {seconds:.1f} |"
        if best is None:
            print(row + " not run | |", flush=True)
            continue
        sum_best, sum_bound, sum_seconds, _ = count_sum(candidates, sensors, pairs, best, options.seconds,
                                                        options.threads)
        at = "" if best == bound else f" (at {best}, itself not proven)"
        print(row + f" {shown(sum_best, sum_bound)}{at} | {sum_seconds:.1f} |", flush=True)


if __name__ == "__main__":
    main()
