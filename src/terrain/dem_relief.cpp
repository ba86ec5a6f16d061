/*
 * Works in two passes over the model's cells, skipping those without data. The first finds the
 * extent of the centres, from which the side of the square relief cells and the relief's own
 * extent follow; the second adds each height to the bin its centre falls in, and the sums become
 * means. On a turned grid a last step fills narrow gaps from their neighbours. One index serves
 * the raster's arrays and the grid's centres alike, so both must describe the same cells in the
 * same order.
 */
#include "terrain/dem_relief.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The distance between the centres of two cells, or 0 when one is outside the model.
double centreDistance(const DemRaster& raster, const MapGrid& grid, std::int32_t column, std::int32_t row,
                      std::int32_t dc, std::int32_t dr) {
    // Only the right and lower limits are tested, so the column, the row and both offsets must not
    // be negative.
    if (column + dc >= raster.width || row + dr >= raster.height) return 0.0;
    const std::size_t a = static_cast<std::size_t>(row) * raster.width + column;
    const std::size_t b = static_cast<std::size_t>(row + dr) * raster.width + column + dc;
    return std::hypot(grid.centreX[b] - grid.centreX[a], grid.centreY[b] - grid.centreY[a]);
}

}  // namespace

MapRelief demRelief(const DemRaster& raster, const MapGrid& grid, std::int32_t largestSide) {
    MapRelief relief;
    double minX = std::numeric_limits<double>::infinity();
    double maxX = -minX, minY = minX, maxY = -minX;
    for (std::size_t cell = 0; cell < raster.heights.size(); ++cell) {
        if (raster.hasData[cell] == 0) continue;
        minX = std::min(minX, grid.centreX[cell]);
        maxX = std::max(maxX, grid.centreX[cell]);
        minY = std::min(minY, grid.centreY[cell]);
        maxY = std::max(maxY, grid.centreY[cell]);
    }
    // minX is still infinite when no cell held data. The extent below would be meaningless then,
    // so the empty relief goes back.
    if (!std::isfinite(minX) || largestSide < 1) return relief;

    // One less than half, so that the right and lower neighbours exist whenever there are two or
    // more cells: a width of 2 gives column 0 and its neighbour 1. A width of 1 also gives 0, and
    // the distance across is then 0.
    const std::int32_t middleColumn = std::max(0, raster.width / 2 - 1);
    const std::int32_t middleRow = std::max(0, raster.height / 2 - 1);
    double modelCell = std::max(centreDistance(raster, grid, middleColumn, middleRow, 1, 0),
                                centreDistance(raster, grid, middleColumn, middleRow, 0, 1));
    // A model of a single cell has no neighbour to measure to. The negated test also catches NaN,
    // and a size of 1 keeps the divisions below defined.
    if (!(modelCell > 0) || !std::isfinite(modelCell)) modelCell = 1.0;
    double size = modelCell;
    // The extremes are centres, and half a cell lies beyond each of them: three centres 10 apart
    // span 20 + 10 = 30.
    const double spanX = maxX - minX + modelCell;
    const double spanY = maxY - minY + modelCell;
    const auto cellsOver = [](double span, double cell) {
        // The small slack keeps a quotient that rounding left just above a whole number, such as
        // 3.0000000001, from adding a fourth cell.
        return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(span / cell - 1e-9)));
    };
    const std::int64_t longest = std::max(cellsOver(spanX, size), cellsOver(spanY, size));
    // With cells of 10, a longest side of 2500 and a limit of 1000, the size becomes 25. Rounding
    // could still give one cell too many, hence the limit again in the two lines below.
    if (longest > largestSide) size *= static_cast<double>(longest) / largestSide;
    relief.width = static_cast<std::int32_t>(std::min<std::int64_t>(cellsOver(spanX, size), largestSide));
    relief.height = static_cast<std::int32_t>(std::min<std::int64_t>(cellsOver(spanY, size), largestSide));
    relief.minX = minX - modelCell / 2;
    relief.maxY = maxY + modelCell / 2;
    // Whole cells are counted from the top left corner, so the right and lower edges may lie a
    // little beyond the data.
    relief.maxX = relief.minX + relief.width * size;
    relief.minY = relief.maxY - relief.height * size;

    const std::size_t cells = static_cast<std::size_t>(relief.width) * relief.height;
    std::vector<double> sum(cells, 0.0);
    std::vector<std::uint32_t> count(cells, 0);
    for (std::size_t cell = 0; cell < raster.heights.size(); ++cell) {
        if (raster.hasData[cell] == 0) continue;
        // Rounding can put a centre just outside the extent, and the clamp keeps it in the
        // outermost bin. Rows count down from maxY, so row 0 has the largest y.
        const auto column = std::clamp<std::int64_t>(
            static_cast<std::int64_t>(std::floor((grid.centreX[cell] - relief.minX) / size)), 0, relief.width - 1);
        const auto row = std::clamp<std::int64_t>(
            static_cast<std::int64_t>(std::floor((relief.maxY - grid.centreY[cell]) / size)), 0, relief.height - 1);
        const std::size_t at = static_cast<std::size_t>(row) * relief.width + static_cast<std::size_t>(column);
        sum[at] += raster.heights[cell];
        ++count[at];
    }
    const float none = std::numeric_limits<float>::quiet_NaN();
    relief.heights.assign(cells, none);
    for (std::size_t i = 0; i < cells; ++i) {
        // A bin that no centre fell in stays NaN, which also avoids dividing by zero.
        if (count[i] > 0) relief.heights[i] = static_cast<float>(sum[i] / count[i]);
    }
    // On a turned grid, cells between two that hold data, across or along,
    // take their mean; a model's own grid leaves no such gaps.
    const auto& t = raster.geoTransform;
    if (!grid.reprojected && t[2] == 0 && t[4] == 0) return relief;
    // The neighbours are read from this copy, so a filled cell never helps to fill another and the
    // result does not depend on the order of the scan.
    const std::vector<float> binned = relief.heights;
    const auto value = [&](std::int32_t column, std::int32_t row) {
        if (column < 0 || row < 0 || column >= relief.width || row >= relief.height) return none;
        return binned[static_cast<std::size_t>(row) * relief.width + column];
    };
    for (std::int32_t row = 0; row < relief.height; ++row) {
        for (std::int32_t column = 0; column < relief.width; ++column) {
            const std::size_t at = static_cast<std::size_t>(row) * relief.width + column;
            if (!std::isnan(binned[at])) continue;
            const float left = value(column - 1, row), right = value(column + 1, row);
            const float up = value(column, row - 1), down = value(column, row + 1);
            // Across comes before along: between 100 and 104 the cell takes 102, whatever lies
            // above and below it.
            if (!std::isnan(left) && !std::isnan(right)) {
                relief.heights[at] = (left + right) / 2;
            } else if (!std::isnan(up) && !std::isnan(down)) {
                relief.heights[at] = (up + down) / 2;
            }
        }
    }
    return relief;
}
