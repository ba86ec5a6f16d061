"""trelk: where to place N sensors on a grid so that their coverage overlaps as little as possible.

    import trelk
    graph = trelk.Graph.read("examples/hills.csv")           # or Graph.from_arrays / from_dataframe
    placement = trelk.place(graph, 4, boundary="examples/hills_boundary.csv")
    placement.locations, placement.maximum_overlap, placement.covered_fraction
    placement.to_frame()                                     # one row per sensor
    trelk.evaluate(graph, [[3, 3], [8, 8], [3, 8], [8, 3]])  # scores any layout
    table = trelk.sweep(graph, range(2, 11))                 # one row per count
    trelk.plot_sweep(table)
"""

from ._errors import InputError, MissingFileError, OutputError, ReadError, TrelkError, TrelkWarning
from ._graph import Graph
from ._placement import Optimisation, Placement, evaluate, place
from ._plot import plot_sweep
from ._sweep import SWEEP_COLUMNS, SensorLocations, sweep
from ._trelk import version as __version__

__all__ = ["Graph", "InputError", "MissingFileError", "Optimisation", "OutputError", "Placement", "ReadError",
           "SWEEP_COLUMNS", "SensorLocations", "TrelkError", "TrelkWarning", "__version__", "evaluate", "place",
           "plot_sweep", "sweep"]
