"""The example site in Python: four sensors, their map, and a sweep over 2 to
16 sensors with its plot (the picture examples/hills_sweep.png shows).

Usage: python3 examples/hills.py [OUTDIR]

Works from any directory: the example files are found beside this script.
Everything is written into OUTDIR (created when missing; default: a new
temporary directory), nothing beside this script. Needs the package trelk
installed (see README.md).
"""

import json
import sys
import tempfile
from pathlib import Path

import trelk

here = Path(__file__).resolve().parent
graph_file = here / "hills.csv"
boundary_file = here / "hills_boundary.csv"
out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(tempfile.mkdtemp(prefix="trelk-hills-"))

graph = trelk.Graph.read(graph_file)  # read once, used by every placement below
placement = trelk.place(graph, 4, boundary=boundary_file)
print("locations:", placement.locations.tolist())
print("largest overlap:", placement.maximum_overlap, "mean overlap:", placement.mean_overlap)
placement.write(out / "n4")  # results.txt, config.ldm, config.qem
placement.write_map(out / "n4" / "map.svg")

table = trelk.sweep(graph, range(2, 17), boundary=boundary_file)
table.to_csv(out / "sweep.csv", index=False)
ax = trelk.plot_sweep(table)
# The picture carries the figures it shows, so that it can be checked against a fresh sweep.
figures = table[["generators", "maximum_overlap", "mean_overlap"]].to_dict(orient="list")
ax.figure.savefig(out / "hills_sweep.png", metadata={"Source": "examples/hills.py", "Comment": json.dumps(figures)})
print(table[["generators", "maximum_overlap", "mean_overlap"]].to_string(index=False))
print("Written into", out)
