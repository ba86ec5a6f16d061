#!/usr/bin/env python3
"""Time whole trelk runs with the literal and the fast placement engine.

For every case (P grid points, N generators) the script generates the graph
with tools/make_graph.py (cached in the work directory), runs
`trelk_bench run` once per measurement, each in its own process so that the
peak memory belongs to that run alone, checks that both engines wrote the
same console output, results.txt, config.ldm and config.qem (all but the
processing-time value), runs the real trelk program once through standard
input, and prints tables of median seconds per stage, ratios and peak memory.

Every measurement is kept in WORKDIR/runs/<case>-<engine>-r<k>/measure.json
next to the run's outputs, so a run started elsewhere (say, a long literal run
left going with nohup) is picked up by a later `--report-only` call.

Only the Python 3 standard library is used.
"""

import argparse
import datetime
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAKE_GRAPH = os.path.join(REPO, "tools", "make_graph.py")
DEFAULT_BUILD = os.path.join(REPO, "build-bench")
COMPARED_FILES = ("console.txt", "results.txt", "config.ldm", "config.qem")
TIME_LABEL = b"Processing Time (ms):\n"
READ_STAGE = "reading the graph file"


class Case:
    """P grid points, K kept targets per source (None: complete), N generators."""

    def __init__(self, points, neighbours, generators):
        self.points = points
        self.neighbours = neighbours
        self.generators = generators

    @classmethod
    def parse(cls, text):
        """'P:N' for a complete graph, 'P/K:N' for K nearest targets per point."""
        try:
            graph, generators = text.split(":")
            if "/" in graph:
                points, neighbours = graph.split("/")
                return cls(int(points), int(neighbours), int(generators))
            return cls(int(graph), None, int(generators))
        except ValueError:
            raise argparse.ArgumentTypeError(
                f"case {text!r} is not P:N or P/K:N") from None

    @property
    def graph_name(self):
        if self.neighbours is None:
            return f"complete-p{self.points}"
        return f"p{self.points}-k{self.neighbours}"

    @property
    def name(self):
        return f"{self.graph_name}-n{self.generators}"

    @property
    def label(self):
        graph = ("complete graph" if self.neighbours is None
                 else f"{self.neighbours} nearest targets per point")
        return f"P={self.points} N={self.generators} ({graph})"


def comma_list(text):
    return [int(part) for part in text.split(",") if part.strip()]


def build_parser():
    parser = argparse.ArgumentParser(
        description="Time trelk's literal and fast placement engines on "
                    "generated grid graphs and check that they agree.")
    parser.add_argument("--sizes", type=comma_list, default=[400, 900, 2500],
                        help="point counts of the complete graphs "
                             "(default: 400,900,2500)")
    parser.add_argument("--generators", type=comma_list, default=[10],
                        help="generator counts run on every size (default: 10)")
    parser.add_argument("--extra-cases", type=lambda t: [Case.parse(c) for c in t.split(",") if c],
                        default=[Case(2500, None, 100)], metavar="CASES",
                        help="more cases, P:N (complete graph) or P/K:N (each "
                             "point keeps its K nearest targets), comma "
                             "separated; '' for none (default: 2500:100)")
    parser.add_argument("--repeats", type=int, default=3,
                        help="runs of the fast engine per case (default: 3)")
    parser.add_argument("--literal-repeats", type=int, default=1,
                        help="runs of the literal engine per case (default: 1)")
    parser.add_argument("--skip-literal-above", type=int, default=400, metavar="P",
                        help="run the literal engine only up to P points; it "
                             "took 10-25 s at 400 and 24-35 min at 900 on a "
                             "2-core machine (default: 400)")
    parser.add_argument("--engines", default="fast,literal",
                        help="engines to run: fast, literal or both "
                             "(default: fast,literal)")
    parser.add_argument("--no-program", action="store_true",
                        help="skip the run of the trelk program through "
                             "standard input")
    parser.add_argument("--report-only", action="store_true",
                        help="run nothing; print the tables from the "
                             "measurements kept in the work directory")
    parser.add_argument("--workdir", default="/tmp/trelk-bench",
                        help="graphs and run outputs (default: %(default)s)")
    parser.add_argument("--build-dir", default=DEFAULT_BUILD,
                        help="build directory holding bench/trelk_bench and "
                             "trelk (default: %(default)s)")
    parser.add_argument("--baseline-build-dir", default=None, metavar="DIR",
                        help="build directory of an earlier version (with "
                             "bench/trelk_bench and trelk) to run side by side "
                             "with this one: its fast engine and program run "
                             "interleaved with this build's, and their outputs "
                             "are compared (default: none)")
    parser.add_argument("--program-repeats", type=int, default=1,
                        help="runs of the trelk program per case (default: 1)")
    parser.add_argument("--seed", type=int, default=1,
                        help="seed passed to make_graph.py (default: 1)")
    return parser


# ----------------------------------------------------------------- running

def harness_path(args, baseline=False):
    build = args.baseline_build_dir if baseline else args.build_dir
    return os.path.join(build, "bench", "trelk_bench")


def run_measured(args, command, stdin_path, stdout_path, report_path, cwd=None):
    """Runs command under `trelk_bench measure`; returns (exit code, wall s,
    CPU s, peak RSS KiB) of the command alone (see trelk_bench.cpp for why the
    command is not started straight from this script)."""
    wrapped = [harness_path(args), "measure", "--report", report_path, "--"] + command
    with open(stdin_path, "rb") as stdin, open(stdout_path, "wb") as stdout:
        code = subprocess.run(wrapped, stdin=stdin, stdout=stdout, cwd=cwd).returncode
    with open(report_path, encoding="utf-8") as handle:
        values = dict(line.split("\t") for line in handle.read().splitlines())
    if int(values["exit_status"]) != code:
        raise RuntimeError(f"measure reported {values['exit_status']}, exit {code}")
    return (code, float(values["wall_seconds"]), float(values["cpu_seconds"]),
            int(values["peak_rss_kib"]))


def ensure_graph(case, args):
    """The cached graph file of the case, generated when missing."""
    directory = os.path.join(args.workdir, "graphs")
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, f"{case.graph_name}-s{args.seed}.csv")
    if os.path.exists(path):
        return path
    command = [sys.executable, MAKE_GRAPH, "--points", str(case.points),
               "--seed", str(args.seed), "--output", path + ".part"]
    if case.neighbours is not None:
        command += ["--neighbours", str(case.neighbours)]
    print(f"generating {path} ...", flush=True)
    start = time.monotonic()
    subprocess.run(command, check=True)
    os.replace(path + ".part", path)
    print(f"  {os.path.getsize(path) / 1e6:.1f} MB in "
          f"{time.monotonic() - start:.1f} s", flush=True)
    return path


def run_dir(args, case, engine, repeat):
    return os.path.join(args.workdir, "runs", f"{case.name}-{engine}-r{repeat}")


def parse_harness_output(text):
    stages, values = [], {}
    for line in text.splitlines():
        fields = line.split("\t")
        if fields[0] == "stage" and len(fields) == 3:
            stages.append([fields[1], float(fields[2])])
        elif len(fields) == 2:
            values[fields[0]] = fields[1]
    return stages, values


def run_engine(args, case, graph, engine, repeat):
    """One in-process run of the harness; the measurement is also saved.
    Engine "baseline" is the fast engine of the baseline build."""
    directory = run_dir(args, case, engine, repeat)
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    baseline = engine == "baseline"
    command = [harness_path(args, baseline), "run", "--engine", "fast" if baseline else engine,
               "--generators",
               str(case.generators), "--graph", graph, "--output-dir", directory]
    report = os.path.join(directory, "harness.txt")
    print(f"{case.name}: {engine} run {repeat} ...", end=" ", flush=True)
    code, wall, cpu, rss = run_measured(args, command, os.devnull, report,
                                   os.path.join(directory, "process.txt"))
    with open(report, encoding="utf-8") as handle:
        stages, values = parse_harness_output(handle.read())
    measure = {
        "case": case.name, "engine": engine, "repeat": repeat,
        "date": datetime.datetime.now().isoformat(timespec="seconds"),
        "exit_status": code, "process_seconds": wall, "process_cpu_seconds": cpu,
        "process_peak_rss_kib": rss, "stages": stages,
        "total_seconds": float(values.get("total", "nan")),
        "cpu_seconds": float(values.get("cpu_seconds", cpu)),
        "peak_rss_kib": int(values.get("peak_rss_kib", rss)),
        "graph_bytes": int(values.get("graph_bytes", "0")),
        "estimate_kib": int(values.get("estimate_kib", "0")),
    }
    with open(os.path.join(directory, "measure.json"), "w", encoding="utf-8") as handle:
        json.dump(measure, handle, indent=1)
    print(f"{measure['total_seconds']:.3f} s (CPU {measure['cpu_seconds']:.3f} s), "
          f"{measure['peak_rss_kib'] / 1024:.0f} MiB, status {code}", flush=True)
    return measure


def run_program(args, case, graph, repeat=1, baseline=False):
    """The trelk program with its answers on standard input, fast engine;
    with baseline, the baseline build's program."""
    engine = "baseline-program" if baseline else "program"
    directory = run_dir(args, case, engine, repeat)
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    answers = os.path.join(directory, "stdin.txt")
    with open(answers, "w", encoding="utf-8") as handle:
        handle.write(f"{case.generators}\n{graph}\nn\n\n")
    program = os.path.join(args.baseline_build_dir if baseline else args.build_dir, "trelk")
    print(f"{case.name}: {engine} {repeat} ...", end=" ", flush=True)
    code, wall, cpu, rss = run_measured(args, [program], answers,
                                   os.path.join(directory, "stdout.txt"),
                                   os.path.join(directory, "process.txt"),
                                   cwd=directory)
    measure = {"case": case.name, "engine": engine, "repeat": repeat,
               "date": datetime.datetime.now().isoformat(timespec="seconds"),
               "exit_status": code, "total_seconds": wall, "cpu_seconds": cpu,
               "peak_rss_kib": rss, "stages": []}
    with open(os.path.join(directory, "measure.json"), "w", encoding="utf-8") as handle:
        json.dump(measure, handle, indent=1)
    print(f"{wall:.3f} s (CPU {cpu:.3f} s), {rss / 1024:.0f} MiB, status {code}",
          flush=True)


# --------------------------------------------------------------- comparing

def mask_processing_time(data):
    at = data.find(TIME_LABEL)
    if at < 0:
        return data
    start = at + len(TIME_LABEL)
    end = data.find(b"\n", start)
    return data[:start] + b"<ms>" + data[end:]


def first_difference(a, b):
    """'line L (byte B): <a> | <b>' for the first differing line of a and b."""
    lines_a, lines_b = a.split(b"\n"), b.split(b"\n")
    offset = 0
    for number, (line_a, line_b) in enumerate(zip(lines_a, lines_b), start=1):
        if line_a != line_b:
            column = next((k for k, (x, y) in enumerate(zip(line_a, line_b)) if x != y),
                          min(len(line_a), len(line_b)))
            show = lambda line, column=column: repr(line[max(0, column - 40):column + 40])
            return (f"line {number} (byte {offset + column}): "
                    f"{show(line_a)} vs {show(line_b)}")
        offset += len(line_a) + 1
    return f"one file ends at line {min(len(lines_a), len(lines_b))}"


def compare_outputs(dir_a, dir_b, names):
    """Differences between the masked files of two run directories."""
    problems = []
    for name in names:
        paths = [os.path.join(dir_a, name), os.path.join(dir_b, name)]
        missing = [p for p in paths if not os.path.exists(p)]
        if missing:
            problems.append(f"{name}: missing in {', '.join(missing)}")
            continue
        with open(paths[0], "rb") as fa, open(paths[1], "rb") as fb:
            a, b = mask_processing_time(fa.read()), mask_processing_time(fb.read())
        if a != b:
            problems.append(f"{name}: {first_difference(a, b)}")
    return problems


# --------------------------------------------------------------- reporting

def load_measures(args, case, engine):
    measures = []
    for repeat in range(1, 100):
        path = os.path.join(run_dir(args, case, engine, repeat), "measure.json")
        if not os.path.exists(path):
            break
        with open(path, encoding="utf-8") as handle:
            measures.append(json.load(handle))
    return measures


def median_of(values):
    return statistics.median(values) if values else None


def stage_medians(measures):
    """Median seconds per stage name, in the order of the first run."""
    names = [name for name, _ in measures[0]["stages"]] if measures else []
    medians = {}
    for name in names:
        medians[name] = median_of([dict(m["stages"]).get(name, 0.0) for m in measures])
    return names, medians


def fmt_seconds(value):
    if value is None:
        return "-"
    return f"{value:.3f}" if value < 100 else f"{value:.1f}"


def fmt_ratio(a, b):
    if a is None or b is None or b <= 0:
        return "-"
    ratio = a / b
    return f"{ratio:.1f}" if ratio < 100 else f"{ratio:.0f}"


def fmt_mib(kib):
    return "-" if kib is None else f"{kib / 1024:.0f}"


def describe_runs(measures):
    if not measures:
        return "not run"
    failed = [m for m in measures if m["exit_status"] != 0]
    dates = sorted({m["date"][:16] for m in measures})
    text = f"{len(measures)} run{'s' if len(measures) != 1 else ''} ({', '.join(dates[:1])}"
    text += f" .. {dates[-1]})" if len(dates) > 1 else ")"
    if failed:
        text += f", {len(failed)} FAILED (status {failed[0]['exit_status']})"
    return text


def report_case(args, case):
    fast = load_measures(args, case, "fast")
    literal = load_measures(args, case, "literal")
    program = load_measures(args, case, "program")
    print(f"\n### {case.label}\n")
    graph_bytes = (fast or literal or [{"graph_bytes": 0}])[0]["graph_bytes"]
    print(f"graph file: {graph_bytes / 1e6:.1f} MB; fast: {describe_runs(fast)}; "
          f"literal: {describe_runs(literal)}"
          + ("" if literal or case.points <= args.skip_literal_above
             else f" (skipped: P > {args.skip_literal_above})") + "\n")
    names, fast_med = stage_medians(fast)
    literal_names, literal_med = stage_medians(literal)
    for name in literal_names:
        if name not in names:
            names.append(name)
    print("| stage | literal s | fast s | literal/fast |")
    print("|---|---:|---:|---:|")
    for name in names:
        if name == "starting":
            continue
        lit, fst = literal_med.get(name), fast_med.get(name)
        print(f"| {name} | {fmt_seconds(lit)} | {fmt_seconds(fst)} | {fmt_ratio(lit, fst)} |")
    lit_total = median_of([m["total_seconds"] for m in literal])
    fast_total = median_of([m["total_seconds"] for m in fast])
    print(f"| **whole run** | {fmt_seconds(lit_total)} | {fmt_seconds(fast_total)} "
          f"| {fmt_ratio(lit_total, fast_total)} |")
    lit_cpu = median_of([m["cpu_seconds"] for m in literal if "cpu_seconds" in m])
    fast_cpu = median_of([m["cpu_seconds"] for m in fast if "cpu_seconds" in m])
    print(f"| whole run, CPU (user+system) | {fmt_seconds(lit_cpu)} | {fmt_seconds(fast_cpu)} "
          f"| {fmt_ratio(lit_cpu, fast_cpu)} |")
    lit_rss = median_of([m["peak_rss_kib"] for m in literal])
    fast_rss = median_of([m["peak_rss_kib"] for m in fast])
    print(f"| peak memory (MiB) | {fmt_mib(lit_rss)} | {fmt_mib(fast_rss)} | |")
    if program:
        p = program[0]
        print(f"| trelk program via stdin, whole process (fast) | | "
              f"{fmt_seconds(p['total_seconds'])} | |")
        if "cpu_seconds" in p:
            print(f"| trelk program via stdin, CPU | | {fmt_seconds(p['cpu_seconds'])} | |")
        print(f"| trelk program peak memory (MiB) | | {fmt_mib(p['peak_rss_kib'])} | |")
    read = fast_med.get(READ_STAGE)
    if read:
        print(f"\nreading speed of the graph file (fast, median): "
              f"{graph_bytes / 1e6 / read:.0f} MB/s")
    if fast:
        print(f"fast whole run min/median/max: "
              f"{min(m['total_seconds'] for m in fast):.3f} / {fast_total:.3f} / "
              f"{max(m['total_seconds'] for m in fast):.3f} s")

    baseline = load_measures(args, case, "baseline")
    baseline_program = load_measures(args, case, "baseline-program")
    base_total = median_of([m["total_seconds"] for m in baseline])
    base_rss = median_of([m["peak_rss_kib"] for m in baseline])
    program_total = median_of([m["total_seconds"] for m in program])
    base_program_total = median_of([m["total_seconds"] for m in baseline_program])
    rows_in_graph = graph_rows(args, case)
    if baseline:
        base_names, base_med = stage_medians(baseline)
        print(f"\nbaseline ({args.baseline_build_dir}): {describe_runs(baseline)}\n")
        print("| stage | baseline s | this build s | this/baseline |")
        print("|---|---:|---:|---:|")
        for name in names:
            if name == "starting":
                continue
            b, f = base_med.get(name), fast_med.get(name)
            print(f"| {name} | {fmt_seconds(b)} | {fmt_seconds(f)} | {fmt_ratio(f, b)} |")
        print(f"| **whole run** | {fmt_seconds(base_total)} | {fmt_seconds(fast_total)} "
              f"| {fmt_ratio(fast_total, base_total)} |")
        print(f"| peak memory (MiB) | {fmt_mib(base_rss)} | {fmt_mib(fast_rss)} "
              f"| {fmt_ratio(fast_rss, base_rss)} |")
        if rows_in_graph:
            print(f"| peak memory per graph row (bytes) | {base_rss * 1024 / rows_in_graph:.1f} "
                  f"| {fast_rss * 1024 / rows_in_graph:.1f} | |")
        if baseline_program and program:
            print(f"| program via stdin, whole process | {fmt_seconds(base_program_total)} "
                  f"| {fmt_seconds(program_total)} | {fmt_ratio(program_total, base_program_total)} |")
        estimates = [m.get("estimate_kib", 0) for m in fast]
        if estimates and max(estimates) > 0:
            print(f"\nthis build's memory estimate before the queue: {max(estimates) / 1024:.0f} MiB "
                  f"(measured peak {fmt_mib(fast_rss)} MiB)")

    problems = []
    first_fast = run_dir(args, case, "fast", 1)
    if fast and baseline:
        problems += [f"baseline vs fast: {p}" for p in
                     compare_outputs(run_dir(args, case, "baseline", 1), first_fast,
                                     COMPARED_FILES)]
    if program and baseline_program:
        problems += [f"baseline program vs program: {p}" for p in
                     compare_outputs(run_dir(args, case, "baseline-program", 1),
                                     run_dir(args, case, "program", 1), COMPARED_FILES[1:])]
    if fast and literal:
        problems += [f"literal vs fast: {p}" for p in
                     compare_outputs(run_dir(args, case, "literal", 1), first_fast,
                                     COMPARED_FILES)]
    for repeat in range(2, len(fast) + 1):
        problems += [f"fast r{repeat} vs fast r1: {p}" for p in
                     compare_outputs(run_dir(args, case, "fast", repeat), first_fast,
                                     COMPARED_FILES)]
    if fast and program:
        problems += [f"program vs fast: {p}" for p in
                     compare_outputs(run_dir(args, case, "program", 1), first_fast,
                                     COMPARED_FILES[1:])]
    compared = []
    if fast and baseline:
        compared.append("baseline vs fast (console, results.txt, config.ldm, config.qem)")
    if program and baseline_program:
        compared.append("baseline program vs program (results.txt, config.ldm, config.qem)")
    if fast and literal:
        compared.append("literal vs fast (console, results.txt, config.ldm, config.qem)")
    if len(fast) > 1:
        compared.append("fast repeats")
    if fast and program:
        compared.append("program vs fast (results.txt, config.ldm, config.qem)")
    if problems:
        print("\nOUTPUTS DIFFER:")
        for problem in problems:
            print(f"  {problem}")
    elif compared:
        print(f"\noutputs identical except the processing time: {'; '.join(compared)}")
    return {"case": case, "fast": fast_total, "literal": lit_total,
            "fast_cpu": fast_cpu, "literal_cpu": lit_cpu,
            "fast_rss": fast_rss, "literal_rss": lit_rss,
            "program": program[0]["total_seconds"] if program else None,
            "read_mbs": graph_bytes / 1e6 / read if read else None,
            "baseline": base_total, "baseline_rss": base_rss,
            "baseline_program": base_program_total, "program_median": program_total,
            "rows": rows_in_graph,
            "identical": None if not compared else not problems}


def report_baseline_summary(rows):
    print("\n### Against the baseline (medians, measured in the same invocation)\n")
    print("| case | baseline s | this build s | this/baseline | baseline program s "
          "| program s | this/baseline | baseline MiB | this build MiB | bytes per row | outputs |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    for row in rows:
        identical = {None: "-", True: "identical", False: "DIFFER"}[row["identical"]]
        per_row = ("-" if not row["rows"] or row["fast_rss"] is None
                   else f"{row['fast_rss'] * 1024 / row['rows']:.1f}")
        print(f"| {row['case'].label} | {fmt_seconds(row['baseline'])} | {fmt_seconds(row['fast'])} | "
              f"{fmt_ratio(row['fast'], row['baseline'])} | {fmt_seconds(row['baseline_program'])} | "
              f"{fmt_seconds(row['program_median'])} | "
              f"{fmt_ratio(row['program_median'], row['baseline_program'])} | "
              f"{fmt_mib(row['baseline_rss'])} | {fmt_mib(row['fast_rss'])} | {per_row} | {identical} |")


def graph_rows(args, case):
    """Data lines of the case's graph file (counted once, kept beside it)."""
    path = os.path.join(args.workdir, "graphs", f"{case.graph_name}-s{args.seed}.csv")
    count_path = path + ".rows"
    if os.path.exists(count_path):
        with open(count_path, encoding="utf-8") as handle:
            return int(handle.read())
    if not os.path.exists(path):
        return None
    with open(path, "rb") as handle:
        count = sum(chunk.count(b"\n") for chunk in iter(lambda: handle.read(1 << 24), b"")) - 1
    with open(count_path, "w", encoding="utf-8") as handle:
        handle.write(str(count))
    return count


def report_summary(rows):
    print("\n### Summary (median whole-run seconds, peak memory)\n")
    print("| case | literal s | fast s | literal/fast | literal CPU s | fast CPU s "
          "| literal MiB | fast MiB | program s | read MB/s | outputs |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    for row in rows:
        identical = {None: "-", True: "identical", False: "DIFFER"}[row["identical"]]
        read = "-" if row["read_mbs"] is None else f"{row['read_mbs']:.0f}"
        print(f"| {row['case'].label} | {fmt_seconds(row['literal'])} | "
              f"{fmt_seconds(row['fast'])} | {fmt_ratio(row['literal'], row['fast'])} | "
              f"{fmt_seconds(row['literal_cpu'])} | {fmt_seconds(row['fast_cpu'])} | "
              f"{fmt_mib(row['literal_rss'])} | {fmt_mib(row['fast_rss'])} | "
              f"{fmt_seconds(row['program'])} | {read} | {identical} |")


def machine_note():
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as handle:
            for line in handle:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = ""
    try:
        with open("/proc/meminfo", encoding="utf-8") as handle:
            kib = int(handle.readline().split()[1])
            memory = f", {kib / 1024 / 1024:.0f} GiB RAM"
    except (OSError, ValueError, IndexError):
        pass
    return f"{platform.node()}: {os.cpu_count()} x {cpu}{memory}, {platform.platform()}"


# -------------------------------------------------------------------- main

def main(argv=None):
    args = build_parser().parse_args(argv)
    engines = [e for e in args.engines.split(",") if e]
    if args.baseline_build_dir:
        args.baseline_build_dir = os.path.abspath(args.baseline_build_dir)
    if any(e not in ("fast", "literal") for e in engines):
        build_parser().error("--engines takes fast, literal or fast,literal")
    cases = [Case(p, None, n) for p in args.sizes for n in args.generators
             if 2 * n <= p]
    cases += args.extra_cases
    args.workdir = os.path.abspath(args.workdir)
    args.build_dir = os.path.abspath(args.build_dir)

    if not args.report_only:
        for case in cases:
            graph = ensure_graph(case, args)
            if "fast" in engines:
                # With a baseline, its runs and this build's alternate, so
                # that a change in the machine's load hits both alike.
                for repeat in range(1, args.repeats + 1):
                    if args.baseline_build_dir:
                        run_engine(args, case, graph, "baseline", repeat)
                    run_engine(args, case, graph, "fast", repeat)
                for engine in ("fast", "baseline"):
                    shutil.rmtree(run_dir(args, case, engine, args.repeats + 1),
                                  ignore_errors=True)
                if not args.no_program:
                    for repeat in range(1, args.program_repeats + 1):
                        if args.baseline_build_dir:
                            run_program(args, case, graph, repeat, baseline=True)
                        run_program(args, case, graph, repeat)
            if "literal" in engines and case.points <= args.skip_literal_above:
                for repeat in range(1, args.literal_repeats + 1):
                    run_engine(args, case, graph, "literal", repeat)
                shutil.rmtree(run_dir(args, case, "literal", args.literal_repeats + 1),
                              ignore_errors=True)

    print(f"\n## trelk benchmarks, {datetime.date.today().isoformat()}")
    print(f"\nmachine: {machine_note()}")
    rows = [report_case(args, case) for case in cases]
    report_summary(rows)
    if args.baseline_build_dir:
        report_baseline_summary(rows)
    return 1 if any(row["identical"] is False for row in rows) else 0


if __name__ == "__main__":
    sys.exit(main())
