#!/usr/bin/env python3
"""Generate a synthetic hilly site as a directed walking-time graph for trelk.

The site is a rectangular patch of integer grid points over a smooth height
field made of a few Gaussian hills and valleys.  For every ordered pair of
points (source, target) the generator writes the walking time in seconds from
source to target along the straight segment between them, with a speed that
depends on the slope in the direction of travel (Tobler's hiking function), so
going uphill takes longer than coming back down.  It also writes the
straight-line horizontal distance in metres.

Only the Python 3 standard library is used.  The output depends only on the
seed and the options (and, in principle, on the platform's libm exp(); the
values are rounded to 3 decimals so this does not show in practice).
"""

import argparse
import gzip
import heapq
import math
import os
import random
import subprocess
import sys

GRAPH_HEADER = "x1,y1,x2,y2,quasimetric_embedding_distance,linear_distance\n"
BOUNDARY_HEADER = "x,y\n"

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1

# Walking time on a sub-segment of length L metres with slope s:
#   speed = 6 * exp(-3.5 * |s + 0.05|) km/h = (6 / 3.6) * exp(...) m/s
#   time  = L / speed = 0.6 * L * exp(3.5 * |s + 0.05|) seconds
TOBLER_SECONDS_PER_METRE = 3.6 / 6.0
TOBLER_DECAY = 3.5
TOBLER_OFFSET = 0.05

SELF_LOOP_SECONDS = 0.5

# Bytes collected before each write to the output stream.
WRITE_CHUNK = 1 << 20


class OneLineArgumentParser(argparse.ArgumentParser):
    """Argument parser whose errors are a single line on stderr, exit 2."""

    def error(self, message):
        self.exit(2, f"{self.prog}: error: {message} (see --help)\n")


def build_parser():
    parser = OneLineArgumentParser(
        prog="make_graph.py",
        description=(
            "Write a synthetic hilly site as a directed graph CSV for trelk: "
            "one row per (source, target) pair of grid points with the "
            "walking time in seconds (uphill is slower than downhill) and the "
            "straight-line distance in metres.  Optionally also write a "
            "boundary file of candidate sensor locations."
        ),
        epilog=(
            "Graph file: header line '" + GRAPH_HEADER.strip() + "', then "
            "rows 'x1,y1,x2,y2,time,distance' with integer coordinates and "
            "both numbers printed with exactly 3 decimals (Python format "
            "'{:.3f}'), rows ordered by source then target in grid order "
            "(row by row, x increasing within a row).  Boundary file: header "
            "'x,y', then one 'x,y' row per point in grid order.  Lines end "
            "with LF.  The output is byte-for-byte the same for the same seed "
            "and options."
        ),
    )
    parser.add_argument(
        "--points", type=int, default=400, metavar="P",
        help="number of grid points (at least 2); the grid is "
             "ceil(sqrt(P)) points wide and filled row by row "
             "(default: %(default)s)")
    parser.add_argument(
        "--origin", type=int, nargs=2, default=[0, 0], metavar=("X", "Y"),
        help="grid coordinates of the first point; may be negative, the "
             "whole grid must fit in 32-bit signed integers "
             "(default: 0 0)")
    parser.add_argument(
        "--cell-size", type=float, default=10.0, metavar="METRES",
        help="distance between neighbouring grid points in metres "
             "(0.01 to 1e6; default: %(default)s)")
    parser.add_argument(
        "--seed", type=int, default=1, metavar="S",
        help="seed of the random generator that shapes the terrain and "
             "draws the boundary sample (default: %(default)s)")
    parser.add_argument(
        "--hills", type=int, default=6, metavar="N",
        help="number of Gaussian hills and valleys in the height field "
             "(0 to 20; 0 gives flat ground; default: %(default)s)")
    parser.add_argument(
        "--relief", type=float, default=0.12, metavar="R",
        help="largest hill height or valley depth as a fraction of the "
             "site's longer side (0 to 1); this keeps slopes independent "
             "of --cell-size (default: %(default)s)")
    parser.add_argument(
        "--steps", type=int, default=4, metavar="S",
        help="number of equal sub-segments over which the slope is sampled "
             "along each source-target segment (1 to 16; default: %(default)s)")
    parser.add_argument(
        "--neighbours", type=int, default=None, metavar="K",
        help="keep for each source only its K nearest targets by walking "
             "time, ties broken by grid order (at least 1; default: all "
             "targets, i.e. a complete graph)")
    parser.add_argument(
        "--self-loops", action="store_true",
        help="also write a row from each point to itself with time "
             f"{SELF_LOOP_SECONDS} s and distance 0; it is not counted "
             "among the --neighbours K (default: off)")
    parser.add_argument(
        "--output", default=None, metavar="FILE",
        help="graph file to write (default: standard output)")
    parser.add_argument(
        "--compress", choices=("none", "gzip", "zstd"), default="none",
        help="compress the graph and boundary files: gzip (Python's own "
             "gzip module, no timestamp, so the bytes depend only on the "
             "options) or zstd (through the zstd program, which must be "
             "installed); trelk reads both directly (default: none)")
    parser.add_argument(
        "--boundary", default=None, metavar="FILE",
        help="also write a boundary file of candidate sensor locations "
             "(default: none)")
    parser.add_argument(
        "--boundary-mode", choices=("ring", "sample"), default="ring",
        help="ring: every point that lacks one of its four grid neighbours "
             "(the outer ring of the grid); sample: --boundary-count points "
             "drawn at random without replacement (default: %(default)s)")
    parser.add_argument(
        "--boundary-count", type=int, default=40, metavar="M",
        help="number of points for --boundary-mode sample (1 to P); "
             "ignored in ring mode (default: %(default)s)")
    return parser


def validate(parser, args):
    """Reject option values the generator cannot honour."""
    if args.points < 2:
        parser.error(f"--points must be at least 2, got {args.points}")
    if not (0.01 <= args.cell_size <= 1e6):
        parser.error(
            f"--cell-size must be between 0.01 and 1e6, got {args.cell_size}")
    # Capped so that even the steepest possible sum of hills keeps
    # exp() in the walking time far from overflow.
    if not (0 <= args.hills <= 20):
        parser.error(f"--hills must be between 0 and 20, got {args.hills}")
    if not (0.0 <= args.relief <= 1.0):
        parser.error(f"--relief must be between 0 and 1, got {args.relief}")
    if not (1 <= args.steps <= 16):
        parser.error(f"--steps must be between 1 and 16, got {args.steps}")
    if args.neighbours is not None and args.neighbours < 1:
        parser.error(f"--neighbours must be at least 1, got {args.neighbours}")
    if args.boundary_mode == "sample" and not (
            1 <= args.boundary_count <= args.points):
        parser.error(
            f"--boundary-count must be between 1 and --points "
            f"({args.points}), got {args.boundary_count}")
    width, rows = grid_shape(args.points)
    ox, oy = args.origin
    if not (INT32_MIN <= ox and ox + width - 1 <= INT32_MAX
            and INT32_MIN <= oy and oy + rows - 1 <= INT32_MAX):
        parser.error(
            f"--origin {ox} {oy} puts a {width}x{rows} grid outside the "
            f"32-bit integer range")


def grid_shape(points):
    """Width and number of rows of the grid holding `points` points."""
    width = math.isqrt(points)
    if width * width < points:
        width += 1
    rows = (points + width - 1) // width
    return width, rows


def draw_hills(rng, count, extent, relief):
    """Random Gaussian bumps as (cx, cy, height, width) in metres.

    Centres may lie a little outside the site so that slopes reach its edges.
    Heights are signed: positive values are hills, negative ones valleys.
    """
    hills = []
    for _ in range(count):
        cx = rng.uniform(-0.1, 1.1) * extent
        cy = rng.uniform(-0.1, 1.1) * extent
        height = rng.uniform(-0.6, 1.0) * relief * extent
        sigma = rng.uniform(0.12, 0.35) * extent
        hills.append((cx, cy, height, sigma))
    return hills


def fine_heights(hills, width, rows, steps, cell):
    """Heights on a grid `steps` times finer than the point grid.

    Every sample point on a straight segment between two grid points, at
    fractions k/steps of the way, falls exactly on this finer grid, so the
    per-row work is a table look-up.  Returns (flat list, fine row length).
    """
    fw = (width - 1) * steps + 1
    fh = (rows - 1) * steps + 1
    step_m = cell / steps
    heights = [0.0] * (fw * fh)
    for cx, cy, height, sigma in hills:
        inv = 1.0 / (2.0 * sigma * sigma)
        # A Gaussian is separable: exp(-(dx^2+dy^2)k) = exp(-dx^2 k) exp(-dy^2 k).
        gx = [math.exp(-((i * step_m - cx) ** 2) * inv) for i in range(fw)]
        gy = [height * math.exp(-((j * step_m - cy) ** 2) * inv)
              for j in range(fh)]
        for j in range(fh):
            a = gy[j]
            base = j * fw
            for i in range(fw):
                heights[base + i] += a * gx[i]
    return heights, fw


def ring_points(points, width):
    """Indices of points missing at least one of their four grid neighbours."""
    def present(x, y):
        return 0 <= x < width and y >= 0 and y * width + x < points

    ring = []
    for idx in range(points):
        x, y = idx % width, idx // width
        if not (present(x - 1, y) and present(x + 1, y)
                and present(x, y - 1) and present(x, y + 1)):
            ring.append(idx)
    return ring


class ChunkedWriter:
    """Collects text and writes it to a binary stream in large blocks."""

    def __init__(self, stream):
        self.stream = stream
        self.parts = []
        self.size = 0

    def add(self, text):
        self.parts.append(text)
        self.size += len(text)
        if self.size >= WRITE_CHUNK:
            self.flush()

    def flush(self):
        if self.parts:
            self.stream.write("".join(self.parts).encode("ascii"))
            self.parts = []
            self.size = 0


def write_graph(out, args, heights, fine_width):
    points = args.points
    width, rows = grid_shape(points)
    steps = args.steps
    cell = args.cell_size
    ox, oy = args.origin

    xs = [i % width for i in range(points)]
    ys = [i // width for i in range(points)]
    labels = [f"{ox + xs[i]},{oy + ys[i]}," for i in range(points)]
    # Flat index on the fine grid of each point.
    bases = [ys[i] * steps * fine_width + xs[i] * steps for i in range(points)]

    # Straight-line distance by |dx|, |dy|, as a number and as printed text.
    dist = [[cell * math.hypot(dx, dy) for dy in range(rows)]
            for dx in range(width)]
    dist_text = [[f"{d:.3f}\n" for d in col] for col in dist]

    k_keep = args.neighbours
    select = k_keep is not None and k_keep < points - 1
    self_row = f"{SELF_LOOP_SECONDS:.3f},{0.0:.3f}\n"
    ks = range(1, steps + 1)
    exp = math.exp
    c_time = TOBLER_SECONDS_PER_METRE
    decay = TOBLER_DECAY
    offset = TOBLER_OFFSET

    writer = ChunkedWriter(out)
    writer.add(GRAPH_HEADER)
    times = [0.0] * points
    for i in range(points):
        xi, yi, bi = xs[i], ys[i], bases[i]
        for j in range(points):
            if j == i:
                continue
            dx = xs[j] - xi
            dy = ys[j] - yi
            seg = dist[abs(dx)][abs(dy)] / steps
            inv = 1.0 / seg
            delta = dy * fine_width + dx
            prev = heights[bi]
            total = 0.0
            for k in ks:
                h = heights[bi + k * delta]
                slope = (h - prev) * inv + offset
                total += exp(decay * (slope if slope >= 0.0 else -slope))
                prev = h
            times[j] = c_time * seg * total

        if select:
            keep = heapq.nsmallest(
                k_keep, (j for j in range(points) if j != i),
                key=times.__getitem__)
            keep.sort()
        else:
            keep = range(points)

        src = labels[i]
        lines = []
        for j in keep:
            if j == i:
                continue
            lines.append(
                f"{src}{labels[j]}{times[j]:.3f},"
                f"{dist_text[abs(xs[j] - xi)][abs(ys[j] - yi)]}")
        if args.self_loops:
            # Keep target order: the self row goes where j == i would be.
            pos = sum(1 for j in keep if j < i) if select else i
            lines.insert(pos, src + labels[i] + self_row)
        writer.add("".join(lines))
    writer.flush()


def write_boundary(out, args, rng):
    points = args.points
    width, _ = grid_shape(points)
    ox, oy = args.origin
    if args.boundary_mode == "ring":
        chosen = ring_points(points, width)
    else:
        chosen = sorted(rng.sample(range(points), args.boundary_count))
    text = BOUNDARY_HEADER + "".join(
        f"{ox + idx % width},{oy + idx // width}\n" for idx in chosen)
    out.write(text.encode("ascii"))


class ZstdWriter:
    """A binary file-like object that compresses through the zstd program."""

    def __init__(self, raw):
        self.raw = raw
        try:
            self.process = subprocess.Popen(["zstd", "-q", "-c", "-3"],
                                            stdin=subprocess.PIPE, stdout=raw)
        except OSError as err:
            raise OSError(err.errno, "cannot start the zstd program "
                          f"({err.strerror}); install zstd or use --compress gzip") from None

    def write(self, data):
        self.process.stdin.write(data)

    def flush(self):
        self.process.stdin.flush()

    def close(self):
        self.process.stdin.close()
        status = self.process.wait()
        self.raw.close()
        if status != 0:
            raise OSError(0, f"zstd exited with status {status}")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def open_output(parser, path, what, compress="none"):
    try:
        raw = open(path, "wb")
    except OSError as err:
        parser.error(f"cannot open {what} file {path!r}: {err.strerror}")
    if compress == "gzip":
        return gzip.GzipFile(filename="", mode="wb", fileobj=RawCloser(raw), mtime=0)
    if compress == "zstd":
        try:
            return ZstdWriter(raw)
        except OSError as err:
            parser.error(err.strerror)
    return raw


class RawCloser:
    """Passes writes to a file and closes it when the gzip stream is closed."""

    def __init__(self, raw):
        self.raw = raw

    def write(self, data):
        return self.raw.write(data)

    def flush(self):
        self.raw.flush()

    def close(self):
        self.raw.close()


def main(argv=None):
    parser = build_parser()
    args = parser.parse_args(argv)
    validate(parser, args)

    width, rows = grid_shape(args.points)
    extent = args.cell_size * (max(width, rows) - 1)
    # The terrain is drawn first so the graph does not depend on the
    # boundary options; the boundary sample continues the same stream.
    rng = random.Random(args.seed)
    hills = draw_hills(rng, args.hills, extent, args.relief)
    heights, fine_width = fine_heights(
        hills, width, rows, args.steps, args.cell_size)

    if args.compress != "none" and args.output is None:
        parser.error("--compress needs --output FILE")
    graph_out = (open_output(parser, args.output, "output", args.compress)
                 if args.output is not None else None)
    boundary_out = (open_output(parser, args.boundary, "boundary", args.compress)
                    if args.boundary is not None else None)
    try:
        if boundary_out is not None:
            with boundary_out:
                write_boundary(boundary_out, args, rng)
        if graph_out is not None:
            with graph_out:
                write_graph(graph_out, args, heights, fine_width)
        else:
            write_graph(sys.stdout.buffer, args, heights, fine_width)
            sys.stdout.buffer.flush()
    except BrokenPipeError:
        # The reader went away (e.g. piped into head): stop quietly, and
        # point stdout at /dev/null so the interpreter's final flush of it
        # does not raise again.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1
    except OSError as err:
        print(f"{parser.prog}: error: write failed: {err}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
