"""matplotlib drawings: a placement as the SVG map shows it, and a sweep's overlaps against the count."""

from typing import Any

import numpy as np

from . import _trelk

# The SVG map's twelve colours; from sensor 13 on the tints are squares, from 25 on diamonds.
PALETTE = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b",
           "#e377c2", "#bcbd22", "#17becf", "#393b79", "#e7ba52", "#637939"]
SHAPES = ["o", "s", "D"]


# The SVG map's colours of where sensors may stand.
CANDIDATE = "#000000"
OTHER_POINT = "#a6a6a6"
FORBIDDEN = "#d62728"
ALLOWED = "#2ca02c"
# The caption's line naming the coordinate system goes on further lines past this many characters.
NAME_LINE = 64


def _axes(ax: Any, size: Any, layout: Any = None) -> Any:
    if ax is None:
        import matplotlib.pyplot as plt

        _, ax = plt.subplots(figsize=size, layout=layout)
    return ax


def _oriented(ring: np.ndarray, counterclockwise: bool) -> np.ndarray:
    """The ring turning the given way, so that holes (turning the other way) stay empty under any fill rule."""
    x, y = ring[:, 0], ring[:, 1]
    area = float(np.dot(x, np.roll(y, -1)) - np.dot(y, np.roll(x, -1)))
    return ring if (area > 0) == counterclockwise else ring[::-1]


def _polygon_patch(polygons: Any, **style: Any) -> Any:
    """One patch of every polygon: outer rings counterclockwise, holes clockwise."""
    from matplotlib.patches import PathPatch
    from matplotlib.path import Path

    vertices, codes = [], []
    for rings in polygons:
        for k, ring in enumerate(rings):
            ring = np.asarray(ring, dtype=float).reshape(-1, 2)
            if len(ring) < 3:
                continue
            ring = _oriented(ring, k == 0)
            vertices.extend(ring.tolist() + [ring[0].tolist()])
            codes.extend([Path.MOVETO] + [Path.LINETO] * (len(ring) - 1) + [Path.CLOSEPOLY])
    if not vertices:
        return None
    return PathPatch(Path(vertices, codes), **style)


def _name_lines(name: str) -> list:
    """The caption's lines naming a coordinate system, at most NAME_LINE characters each, broken between words."""
    import textwrap

    return textwrap.wrap("Coordinate system: " + name, NAME_LINE, subsequent_indent="    ", break_long_words=True)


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


def plot_placement(placement: Any, ax: Any = None, polygons: Any = None) -> Any:
    """Every grid point as a grey dot, each sensor's coverage tinted in its
    colour, points covered by several sensors split among their colours and
    ringed in black, the sensors as markers labelled with their IDs, a legend
    beside the axes and a caption below them with the overlaps and counts.
    The boundary's points (the candidates) are black dots, the others lighter;
    forbidden polygons are drawn in red, allowed ones in dashed green. With a
    known coordinate system the caption names it (a long name on further
    lines), and the axes are easting and northing in metres when it is in
    metres; a graph made by Graph.from_dem has its relief shaded under the
    points, limited to the points' frame. On a figure made here the layout is
    constrained, so that the legend and the caption lie inside it."""
    from matplotlib.collections import PatchCollection
    from matplotlib.lines import Line2D
    from matplotlib.patches import Circle, Patch, Wedge

    ax = _axes(ax, (9, 8), layout="constrained")
    record = placement._record
    grid = record.grid_points
    coverage = record.coverage
    candidates = record.map_candidates
    locations = placement.locations
    polygons = polygons or {}
    spacing = _spacing(grid if len(grid) else locations)
    radius = 0.32 * spacing

    covered_by = {}
    for sensor, points in enumerate(coverage):
        for x, y in points:
            sensors = covered_by.setdefault((int(x), int(y)), [])
            if sensor not in sensors:
                sensors.append(sensor)
    handles = []
    if len(candidates):
        chosen = {(int(x), int(y)) for x, y in candidates}
        others = np.array([p for p in grid if (int(p[0]), int(p[1])) not in chosen]).reshape(-1, 2)
        ax.scatter(others[:, 0], others[:, 1], s=4, c=OTHER_POINT, zorder=6, linewidths=0)
        ax.scatter(candidates[:, 0], candidates[:, 1], s=9, c=CANDIDATE, zorder=6, linewidths=0, gid="candidates")
        handles.append(Line2D([], [], linestyle="none", marker="o", markersize=2.5, color=OTHER_POINT,
                              label="grid point where no sensor may stand"))
        handles.append(Line2D([], [], linestyle="none", marker="o", markersize=3.5, color=CANDIDATE,
                              label="candidate point (a sensor may stand here)"))
    else:
        ax.scatter(grid[:, 0], grid[:, 1], s=4, c="#4d4d4d", zorder=6, linewidths=0)
        handles.append(Line2D([], [], linestyle="none", marker="o", markersize=2.5, color="#4d4d4d",
                              label="grid point"))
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
    handles.append(Patch(facecolor=PALETTE[0], alpha=0.6, label="covered by one sensor, in its colour"))
    handles.append(Patch(facecolor=PALETTE[1], edgecolor="black", label="covered by several sensors (overlap)"))
    for i, ((x, y), sensor_id) in enumerate(zip(locations, _trelk.sensor_ids(len(locations)))):
        ax.scatter([x], [y], marker="^", s=90, c=PALETTE[i % len(PALETTE)], edgecolors="black", linewidths=1,
                   zorder=7)
        ax.annotate(sensor_id, (x, y), xytext=(5, 5), textcoords="offset points", fontsize=8, zorder=8)
    handles.append(Line2D([], [], linestyle="none", marker="^", markersize=8, color=PALETTE[3],
                          markeredgecolor="black", label="sensor, labelled with its ID"))
    name, metres = _trelk.crs_label(placement.crs) if placement.crs is not None else ("", False)
    relief = placement.graph._relief
    limits = ax.get_xlim(), ax.get_ylim()
    if relief is not None:
        _draw_relief(ax, relief)
    styles = {"forbidden": dict(facecolor=FORBIDDEN, edgecolor=FORBIDDEN, alpha=0.25, linewidth=1.5, zorder=1),
              "allowed": dict(facecolor=ALLOWED, edgecolor=ALLOWED, alpha=0.12, linewidth=1.5, linestyle="--",
                              zorder=1)}
    labels = {"forbidden": "forbidden polygon (no sensor may stand inside)",
              "allowed": "allowed polygon (sensors stand only inside)"}
    for kind in ("allowed", "forbidden"):
        patch = _polygon_patch(polygons.get(kind) or [], **styles[kind])
        if patch is not None:
            patch.set_gid(kind)
            ax.add_patch(patch)
    for kind in ("forbidden", "allowed"):
        if polygons.get(kind):
            handles.append(Patch(label=labels[kind], **{k: v for k, v in styles[kind].items() if k != "zorder"}))
    # The view stays on the points: the relief and the polygons reach past them.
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
    ax.legend(handles=handles, loc="upper left", bbox_to_anchor=(1.02, 1.0), borderaxespad=0.0, fontsize=8)
    lines = [f"Maximum pairwise overlap: {placement.maximum_overlap:.6g}   "
             f"Mean pairwise overlap: {placement.mean_overlap:.6g}   Sensors: {len(locations)}",
             f"Grid points: {len(grid)}; covered: {len(covered_by)}, by several sensors: {overlapping}"]
    if name or metres:
        lines.extend(_name_lines(name or "unnamed"))
    if relief is not None:
        lines.append("Shaded: the relief of the terrain model")
    # Below the axis's label, at a distance in points whatever the figure's size.
    caption = ax.annotate("\n".join(lines), xy=(0.0, 0.0), xycoords="axes fraction", xytext=(0, -36),
                          textcoords="offset points", va="top", ha="left", fontsize=9)
    caption.set_gid("caption")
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
