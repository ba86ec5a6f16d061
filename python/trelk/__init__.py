"""trelk: where to place N sensors on a grid so that their coverage overlaps as little as possible.

    import trelk
    graph = trelk.Graph.read("examples/hills.csv")           # or Graph.from_arrays / from_dataframe
    placement = trelk.place(graph, 4, boundary="examples/hills_boundary.csv")
    placement.locations, placement.maximum_overlap, placement.mean_overlap
    table = trelk.sweep(graph, range(2, 11))                 # one row per count
    trelk.plot_sweep(table)
"""

from ._errors import InputError, TrelkError
from ._graph import Graph
from ._placement import Optimisation, Placement, place
from ._plot import plot_sweep
from ._sweep import SWEEP_COLUMNS, sweep
from ._trelk import version as __version__

__all__ = ["Graph", "InputError", "Optimisation", "Placement", "TrelkError", "place", "plot_sweep", "sweep",
           "SWEEP_COLUMNS", "__version__"]
