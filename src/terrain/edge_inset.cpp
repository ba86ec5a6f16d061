/*
 * Finds how far each cell's centre is from the nearest cell without data, and sorts the graph
 * points by it. The squared distances come from two rounds of the same one-line transform, first
 * down each column and then along each row of the columns' results. The model is framed by a
 * border of empty cells, so its outer edge counts like a hole in the data. The list of points to
 * keep is drawn from the same flags, so the two results cannot disagree.
 */
#include "terrain/edge_inset.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "terrain/terrain_error.h"

namespace {

// The squared distance transform of one line of values (Felzenszwalb and
// Huttenlocher): out[q] = min over p of (spacing (q - p))^2 + in[p]; an
// infinite value is no source. The lower envelope of the parabolas rooted at
// the sources, in one pass to build and one to read.
void transformLine(const std::vector<float>& in, std::vector<float>& out, double spacing,
                   std::vector<std::size_t>& roots, std::vector<double>& bounds) {
    constexpr double infinite = std::numeric_limits<double>::infinity();
    const std::size_t count = in.size();
    const double s2 = spacing * spacing;
    roots.assign(count, 0);
    bounds.assign(count + 1, 0.0);
    // The envelope must start at a real source, since an infinite value would spoil the crossings.
    // A line with no source at all stays infinite.
    std::size_t first = 0;
    while (first < count && !std::isfinite(in[first])) ++first;
    out.assign(count, std::numeric_limits<float>::infinity());
    if (first == count) return;
    // k is the last parabola of the envelope so far: the one rooted at roots[k] is lowest from
    // bounds[k] to bounds[k + 1].
    std::size_t k = 0;
    roots[0] = first;
    bounds[0] = -infinite;
    bounds[1] = infinite;
    const auto height = [&](std::size_t p) {
        const double dp = static_cast<double>(p);
        return static_cast<double>(in[p]) + s2 * dp * dp;
    };
    for (std::size_t q = first + 1; q < count; ++q) {
        if (!std::isfinite(in[q])) continue;
        double crossing = 0.0;
        while (true) {
            const std::size_t p = roots[k];
            // Where the two parabolas meet. With spacing 1 and values of 0 at p = 0 and q = 4 this
            // is 16 / 8 = 2, midway; a value of 8 at q moves it to 24 / 8 = 3.
            crossing = (height(q) - height(p)) / (2.0 * s2 * (static_cast<double>(q) - static_cast<double>(p)));
            // A crossing at or before the start of the last parabola's range means that parabola
            // is lowest nowhere, so it is dropped and the one before it is tried.
            if (crossing > bounds[k]) break;
            --k;  // bounds[0] is minus infinity: k never passes below 0
        }
        ++k;
        roots[k] = q;
        bounds[k] = crossing;
        bounds[k + 1] = infinite;
    }
    k = 0;
    // q only grows, so k only moves forward and the reading stays linear. The infinite last bound
    // stops it at the last parabola.
    for (std::size_t q = 0; q < count; ++q) {
        while (bounds[k + 1] < static_cast<double>(q)) ++k;
        const double d = spacing * (static_cast<double>(q) - static_cast<double>(roots[k]));
        out[q] = static_cast<float>(d * d + static_cast<double>(in[roots[k]]));
    }
}

// Ground metres between the centres of neighbouring cells, across and down,
// at the model's middle (a model in degrees through the UTM zone of its centre).
std::pair<double, double> cellMetres(const DemRaster& raster) {
    const MapGrid grid = mapGrid(raster);
    const std::size_t width = static_cast<std::size_t>(raster.width);
    const std::size_t row = static_cast<std::size_t>(raster.height) / 2;
    const std::size_t column = width / 2;
    const auto distance = [&grid](std::size_t a, std::size_t b) {
        return std::hypot(grid.centreX[a] - grid.centreX[b], grid.centreY[a] - grid.centreY[b]);
    };
    const std::size_t here = row * width + column;
    // The last column measures to its left instead: a width of 2 gives column 1, which has no
    // right neighbour. A single column gives 0.
    const double across = column + 1 < width ? distance(here, here + 1) : column > 0 ? distance(here, here - 1) : 0.0;
    const double down = row + 1 < static_cast<std::size_t>(raster.height) ? distance(here, here + width)
                        : row > 0                                         ? distance(here, here - width)
                                                                          : 0.0;
    // A direction with one cell borrows the other's distance, and a model of one cell takes 1.
    // Neither may be 0, because transformLine divides by the squared spacing.
    const double fallback = std::max(across, down) > 0.0 ? std::max(across, down) : 1.0;
    return {across > 0.0 ? across : fallback, down > 0.0 ? down : fallback};
}

}  // namespace

std::vector<bool> withinInset(const DemRaster& raster, const GraphPoints& points, double insetMetres) {
    std::vector<bool> within(points.cells.size(), false);
    // Written as a negation so that NaN, like zero or less, marks no point.
    if (!(insetMetres > 0.0)) return within;
    const auto [across, down] = cellMetres(raster);
    // The model with a border of one cell outside it, which holds no data.
    const std::size_t width = static_cast<std::size_t>(raster.width) + 2;
    const std::size_t height = static_cast<std::size_t>(raster.height) + 2;
    // Zero marks a source, a cell without data, and this includes the border. Cells with data
    // become infinite, so they are no source.
    std::vector<float> grid(width * height, 0.0f);
    for (std::size_t r = 0; r < static_cast<std::size_t>(raster.height); ++r) {
        for (std::size_t c = 0; c < static_cast<std::size_t>(raster.width); ++c) {
            if (raster.hasData[r * static_cast<std::size_t>(raster.width) + c] != 0) {
                grid[(r + 1) * width + c + 1] = std::numeric_limits<float>::infinity();
            }
        }
    }
    std::vector<float> in;
    std::vector<float> out;
    std::vector<std::size_t> roots;
    std::vector<double> bounds;
    // Columns use the spacing down, rows the spacing across; swapping them would be wrong for
    // cells that are not square. With cells of 1 m, a hole 3 rows and 4 columns away gives 9 here
    // and 9 + 16 = 25 after the rows, a distance of 5.
    for (std::size_t c = 0; c < width; ++c) {
        in.resize(height);
        for (std::size_t r = 0; r < height; ++r) in[r] = grid[r * width + c];
        transformLine(in, out, down, roots, bounds);
        for (std::size_t r = 0; r < height; ++r) grid[r * width + c] = out[r];
    }
    for (std::size_t r = 0; r < height; ++r) {
        in.assign(grid.begin() + static_cast<std::ptrdiff_t>(r * width),
                  grid.begin() + static_cast<std::ptrdiff_t>((r + 1) * width));
        transformLine(in, out, across, roots, bounds);
        std::copy(out.begin(), out.end(), grid.begin() + static_cast<std::ptrdiff_t>(r * width));
    }
    // Takes the distance from the empty cell's centre back to about its edge. With 10 m cells, an
    // outermost cell is 10 - 5 = 5 m from the edge: within an inset of 6, but not of 5, as the
    // test is strict.
    const double halfCell = std::min(across, down) / 2.0;
    for (std::size_t i = 0; i < points.cells.size(); ++i) {
        const std::size_t cell = points.cells[i];
        // Cell numbers count along the model's rows without the border, hence the 1 added to each:
        // at a width of 4, cell 6 is at row 2, column 3 of the framed grid.
        const std::size_t r = cell / static_cast<std::size_t>(raster.width) + 1;
        const std::size_t c = cell % static_cast<std::size_t>(raster.width) + 1;
        const double toEdge = std::sqrt(static_cast<double>(grid[r * width + c])) - halfCell;
        within[i] = toEdge < insetMetres;
    }
    return within;
}

std::vector<Point> outsideInset(const DemRaster& raster, const GraphPoints& points, double insetMetres) {
    const std::vector<bool> within = withinInset(raster, points, insetMetres);
    std::vector<Point> kept;
    // The flags follow points.cells, so points.locations must hold the same points in the same
    // order.
    for (std::size_t i = 0; i < within.size(); ++i) {
        if (!within[i]) kept.push_back(points.locations[i]);
    }
    if (kept.empty()) {
        char metres[32];
        // This format gives "50" where std::to_string would give "50.000000".
        std::snprintf(metres, sizeof metres, "%g", insetMetres);
        throw TerrainError{"--inset " + std::string(metres) + " leaves no point of " + demName(raster) +
                           " where a sensor may stand: every point lies closer to the edge of its data"};
    }
    return kept;
}
