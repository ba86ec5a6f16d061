"""matplotlib drawings: a placement as the SVG map shows it, and a sweep's overlaps against the count."""

from typing import Any

import numpy as np

from . import _trelk

# The SVG map's twelve colours; from sensor 13 on the tints are squares, from 25 on diamonds.
PALETTE = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b",
           "#e377c2", "#bcbd22", "#17becf", "#393b79", "#e7ba52", "#637939"]
SHAPES = ["o", "s", "D"]


def _axes(ax: Any, size: Any) -> Any:
    if ax is None:
        import matplotlib.pyplot as plt

        _, ax = plt.subplots(figsize=size)
    return ax


def _spacing(points):
    """The smallest gap between distinct x or y values: dots and markers follow it."""
    gaps = []
    for column in (points[:, 0], points[:, 1]):
        values = np.unique(column)
        if values.size > 1:
            gaps.append(np.diff(values).min())
    return float(min(gaps)) if gaps else 1.0


def _tint(point, sensor, radius):
    """A covered point's tint in its sensor's colour: a disc, a square from
    sensor 13 on, a diamond from sensor 25 on."""
    from matplotlib.patches import Circle, Rectangle, RegularPolygon

    colour = PALETTE[sensor % len(PALETTE)]
    shape = SHAPES[sensor // len(PALETTE) % len(SHAPES)]
    x, y = point
    if shape == "o":
        return Circle((x, y), radius, facecolor=colour, alpha=0.6, linewidth=0)
    if shape == "s":
        return Rectangle((x - radius * 0.9, y - radius * 0.9), 1.8 * radius, 1.8 * radius, facecolor=colour,
                         alpha=0.6, linewidth=0)
    return RegularPolygon((x, y), 4, radius=radius * 1.2, facecolor=colour, alpha=0.6, linewidth=0)


def _draw_relief(ax: Any, relief: Any) -> None:
    """The relief's hillshade, the SVG map's own grey levels, half transparent
    under everything else; cells without data are left out."""
    heights, extent = relief
    grey = _trelk.relief_shade(relief).astype(float) / 255.0
    shade = np.ma.masked_array(grey, mask=np.isnan(heights))
    min_x, min_y, max_x, max_y = extent
    ax.imshow(shade, cmap="gray", vmin=0.0, vmax=1.0, alpha=0.5, extent=(min_x, max_x, min_y, max_y),
              origin="upper", interpolation="bilinear", zorder=0)


def plot_placement(placement: Any, ax: Any = None) -> Any:
    """Every grid point as a grey dot, each sensor's coverage tinted in its
    colour, points covered by several sensors split among their colours and
    ringed in black, the sensors as markers labelled with their IDs, and a
    caption with the overlaps and counts. With a known coordinate system the
    caption names it, and the axes are easting and northing in metres when it
    is in metres; a graph made by Graph.from_dem has its relief shaded under
    the points, limited to the points' frame."""
    from matplotlib.collections import PatchCollection
    from matplotlib.patches import Circle, Wedge

    ax = _axes(ax, (8, 8))
    record = placement._record
    grid = record.grid_points
    coverage = record.coverage
    locations = placement.locations
    spacing = _spacing(grid if len(grid) else locations)
    radius = 0.32 * spacing

    covered_by = {}
    for sensor, points in enumerate(coverage):
        for x, y in points:
            sensors = covered_by.setdefault((int(x), int(y)), [])
            if sensor not in sensors:
                sensors.append(sensor)
    ax.scatter(grid[:, 0], grid[:, 1], s=4, c="#4d4d4d", zorder=6, linewidths=0)
    tints = []
    for point, sensors in covered_by.items():
        if len(sensors) == 1:
            tints.append(_tint(point, sensors[0], radius))
    if tints:
        ax.add_collection(PatchCollection(tints, match_original=True, zorder=2))
    overlapping = 0
    for (x, y), sensors in covered_by.items():
        if len(sensors) < 2:
            continue
        overlapping += 1
        share = 360.0 / len(sensors)
        for k, sensor in enumerate(sensors):
            ax.add_patch(Wedge((x, y), radius, k * share, (k + 1) * share, facecolor=PALETTE[sensor % len(PALETTE)],
                               alpha=0.8, linewidth=0, zorder=3))
        ax.add_patch(Circle((x, y), radius, fill=False, edgecolor="black", linewidth=1.2, zorder=4))
    for i, ((x, y), sensor_id) in enumerate(zip(locations, _trelk.sensor_ids(len(locations)))):
        ax.scatter([x], [y], marker="^", s=90, c=PALETTE[i % len(PALETTE)], edgecolors="black", linewidths=1,
                   zorder=7)
        ax.annotate(sensor_id, (x, y), xytext=(5, 5), textcoords="offset points", fontsize=8, zorder=8)
    name, metres = _trelk.crs_label(placement.crs) if placement.crs is not None else ("", False)
    relief = placement.graph._relief
    if relief is not None:
        limits = ax.get_xlim(), ax.get_ylim()
        _draw_relief(ax, relief)
        ax.set_xlim(*limits[0])
        ax.set_ylim(*limits[1])
    ax.set_aspect("equal")
    if metres:
        ax.set_xlabel("easting (m)")
        ax.set_ylabel("northing (m)")
        ax.ticklabel_format(useOffset=False, style="plain")
    else:
        ax.set_xlabel("x")
        ax.set_ylabel("y")
    title = "Sensor placement"
    if placement.graph.path:
        import os

        title += " on " + os.path.basename(placement.graph.path)
    ax.set_title(title)
    ax.text(0.0, -0.1,
            f"Maximum pairwise overlap: {placement.maximum_overlap:.6g}   "
            f"Mean pairwise overlap: {placement.mean_overlap:.6g}   Sensors: {len(locations)}\n"
            f"Grid points: {len(grid)}; covered: {len(covered_by)}, by several sensors: {overlapping}"
            + (f"\nCoordinate system: {name or 'unnamed'}" if name or metres else ""),
            transform=ax.transAxes, va="top", fontsize=9)
    return ax


def plot_sweep(table: Any, ax: Any = None) -> Any:
    """The largest and the mean pairwise overlap of a sweep against the
    number of sensors, with the line at 0.25 that the summary's label names
    (reject a placement whose mean overlap reaches it), and the lower bound
    on the largest overlap only at the counts where the optimiser proved one
    above 0. The legend stands beside the plot, off the data and that line.
    Rows of failed counts (NaN figures) are left out. Returns the axes."""
    ax = _axes(ax, (8.5, 4.5))
    ax.plot(table["generators"], table["maximum_overlap"], marker="o", label="largest pairwise overlap")
    ax.plot(table["generators"], table["mean_overlap"], marker="s", label="mean pairwise overlap")
    if "lower_bound" in table:
        bound = table["lower_bound"].astype(float)
        proven = bound.notna() & (bound > 0)
        if proven.any():
            ax.plot(table["generators"][proven], bound[proven], linestyle="none", marker="_", markersize=14,
                    color="grey", label="proven lower bound on the largest")
    ax.axhline(0.25, color="#d62728", linestyle="--", linewidth=1, label="0.25: reject if the mean reaches it")
    ax.set_xlabel("sensors N")
    ax.set_ylabel("pairwise overlap")
    ax.grid(True, alpha=0.3)
    ax.legend(loc="upper left", bbox_to_anchor=(1.02, 1.0), borderaxespad=0.0, fontsize=9)
    ax.figure.tight_layout()
    return ax
