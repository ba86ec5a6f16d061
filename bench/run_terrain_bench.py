#!/usr/bin/env python3
"""Time trelk-graph on a synthetic terrain model: seconds and peak memory.

The model is a GeoTIFF of Gaussian hills written by make_dem (built with the
benchmarks, -DTRELK_BUILD_BENCH=ON) in UTM zone 32N. trelk-graph runs on it
REPEATS times per thread count, each run in its own process under
/usr/bin/time, and the script prints the median, the fastest and the slowest
wall time, the CPU time and the peak resident memory, beside the raster's own
size (4 bytes a cell). It also checks that every run wrote the same graph.

Only the Python 3 standard library is used.
"""

import argparse
import filecmp
import os
import statistics
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def measure(command, work_dir):
    """Wall seconds, CPU seconds and peak KiB of one run."""
    timing = os.path.join(work_dir, "time.txt")
    subprocess.run(["/usr/bin/time", "-o", timing, "-f", "%e %U %S %M"] + command,
                   check=True, cwd=work_dir)
    with open(timing) as f:
        wall, user, system, kib = f.read().split()[-4:]
    return float(wall), float(user) + float(system), int(kib)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(REPO, "build"),
                        help="build with trelk-graph and bench/make_dem (default: build)")
    parser.add_argument("--work-dir", default="/tmp/trelk-terrain-bench")
    parser.add_argument("--width", type=int, default=344)
    parser.add_argument("--height", type=int, default=403)
    parser.add_argument("--cell-size", type=float, default=30.0)
    parser.add_argument("--step", type=int, default=8)
    parser.add_argument("--neighbours", type=int, default=None)
    parser.add_argument("--threads", default="2", help="comma-separated thread counts (default: 2)")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--output", default="graph.csv", help="graph file name; its ending sets the compression")
    args = parser.parse_args()
    args.build_dir = os.path.abspath(args.build_dir)

    os.makedirs(args.work_dir, exist_ok=True)
    dem = os.path.join(args.work_dir, f"dem_{args.width}x{args.height}.tif")
    subprocess.run([os.path.join(args.build_dir, "bench", "make_dem"), "--output", dem,
                    "--width", str(args.width), "--height", str(args.height),
                    "--cell-size", str(args.cell_size), "--seed", "7"], check=True)
    raster_mib = args.width * args.height * 4 / 2**20
    print(f"model {args.width} x {args.height} cells of {args.cell_size:g} m "
          f"(heights {raster_mib:.2f} MiB), --step {args.step}"
          + (f", --neighbours {args.neighbours}" if args.neighbours else ", complete graph"))
    try:
        load = open("/proc/loadavg").read().split()[:3]
        print("load average before:", " ".join(load))
    except OSError:
        pass

    first = None
    print("| threads | median s | min s | max s | CPU s (median) | peak MiB (max) | rows |")
    print("|---:|---:|---:|---:|---:|---:|---:|")
    for threads in [int(t) for t in args.threads.split(",")]:
        walls, cpus, peaks = [], [], []
        for r in range(args.repeats):
            output = os.path.join(args.work_dir, f"t{threads}-r{r}-{args.output}")
            command = [os.path.join(args.build_dir, "trelk-graph"), "--dem", dem, "--output", output,
                       "--step", str(args.step), "--threads", str(threads), "--quiet"]
            if args.neighbours:
                command += ["--neighbours", str(args.neighbours)]
            wall, cpu, kib = measure(command, args.work_dir)
            walls.append(wall)
            cpus.append(cpu)
            peaks.append(kib / 1024)
            if first is None:
                first = output
                with open(output, "rb") as f:
                    rows = sum(block.count(b"\n") for block in iter(lambda: f.read(1 << 20), b"")) - 1
            else:
                if not filecmp.cmp(first, output, shallow=False):
                    sys.exit(f"{output} differs from {first}")
                os.remove(output)
        print(f"| {threads} | {statistics.median(walls):.2f} | {min(walls):.2f} | {max(walls):.2f} | "
              f"{statistics.median(cpus):.2f} | {max(peaks):.1f} | {rows} |")
    try:
        print("load average after:", " ".join(open("/proc/loadavg").read().split()[:3]))
    except OSError:
        pass


if __name__ == "__main__":
    main()
