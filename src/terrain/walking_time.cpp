/*
 * Computes the walking time of every allowed move between raster cells and stores it in a padded
 * table. The position of a move in the moves array is its index everywhere: in the offsets and in
 * a cell's run of 16 times. Entries start as infinity and are overwritten only when both ends hold
 * data, the cells passed on the way allow it and the slope is no cliff. Raster and grid arrays use
 * unpadded indices, the table padded ones.
 */
#include "terrain/walking_time.h"

#include <cmath>
#include <cstdlib>
#include <limits>

// Straight moves first, then diagonals, then knight moves. buildMoveGraph tells the kinds apart by
// dx and dy, not by position.
const std::array<Move, moveCount> moves = {{
    {1, 0},
    {-1, 0},
    {0, 1},
    {0, -1},
    {1, 1},
    {1, -1},
    {-1, 1},
    {-1, -1},
    {2, 1},
    {2, -1},
    {-2, 1},
    {-2, -1},
    {1, 2},
    {1, -2},
    {-1, 2},
    {-1, -2},
}};

// The length must not be zero, since the slope divides by it. Over 10 m, a descent of 0.5 m
// cancels the offset and takes 6 s; a climb of 1 m gives 6 exp(0.525), about 10.1 s.
double toblerSeconds(double length, double rise) {
    return toblerSecondsPerMetre * length * std::exp(toblerDecay * std::abs(rise / length + toblerOffset));
}

// For a model 10 wide (padded 14), cell 23 is row 2, column 3 and becomes (2 + 2) * 14 + 3 + 2 =
// 61.
std::uint32_t paddedCell(const MoveGraph& graph, std::uint32_t cell, std::int32_t modelWidth) {
    const std::uint32_t row = cell / static_cast<std::uint32_t>(modelWidth);
    const std::uint32_t column = cell % static_cast<std::uint32_t>(modelWidth);
    return (row + moveBorder) * static_cast<std::uint32_t>(graph.width) + column + moveBorder;
}

MoveGraph buildMoveGraph(const DemRaster& raster, const MapGrid& grid) {
    MoveGraph graph;
    graph.width = raster.width + 2 * moveBorder;
    graph.height = raster.height + 2 * moveBorder;
    for (int m = 0; m < moveCount; ++m) {
        // With a padded width of 14, move (2, 1) is +16 and move (-1, -2) is -29.
        graph.offsets[m] = static_cast<std::int64_t>(moves[m].dy) * graph.width + moves[m].dx;
    }
    const std::size_t padded = static_cast<std::size_t>(graph.width) * static_cast<std::size_t>(graph.height);
    graph.seconds.assign(padded * moveCount, std::numeric_limits<float>::infinity());

    // The bounds are tested before the array is read, because a move from an edge cell can point
    // up to two cells outside the raster.
    const auto holdsData = [&](std::int32_t column, std::int32_t row) {
        return column >= 0 && row >= 0 && column < raster.width && row < raster.height &&
               raster.hasData[static_cast<std::size_t>(row) * raster.width + column] != 0;
    };
    for (std::int32_t row = 0; row < raster.height; ++row) {
        for (std::int32_t column = 0; column < raster.width; ++column) {
            if (!holdsData(column, row)) continue;
            const std::size_t from = static_cast<std::size_t>(row) * raster.width + column;
            float* out =
                &graph.seconds[(static_cast<std::size_t>(row + moveBorder) * graph.width + column + moveBorder) *
                               moveCount];
            for (int m = 0; m < moveCount; ++m) {
                const std::int32_t dx = moves[m].dx;
                const std::int32_t dy = moves[m].dy;
                if (!holdsData(column + dx, row + dy)) continue;
                // A dx or dy of 0 gives -1 here, which does no harm: the signs are used only for
                // knight moves, where neither is 0.
                const std::int32_t sx = dx > 0 ? 1 : -1;
                const std::int32_t sy = dy > 0 ? 1 : -1;
                // The two cells a knight move passes through, side by side across its middle.
                std::int32_t sideA[2] = {0, 0};
                std::int32_t sideB[2] = {0, 0};
                bool passable = true;
                bool knight = false;
                if (std::abs(dx) == 1 && std::abs(dy) == 1) {
                    passable = holdsData(column + dx, row) || holdsData(column, row + dy);
                } else if (std::abs(dx) == 2) {
                    // From column 5, row 5, move (2, 1) passes (6, 5) and (6, 6), while move (1,
                    // 2) passes (5, 6) and (6, 6).
                    knight = true;
                    sideA[0] = column + sx, sideA[1] = row;
                    sideB[0] = column + sx, sideB[1] = row + sy;
                } else if (std::abs(dy) == 2) {
                    knight = true;
                    sideA[0] = column, sideA[1] = row + sy;
                    sideB[0] = column + sx, sideB[1] = row + sy;
                }
                if (knight) passable = holdsData(sideA[0], sideA[1]) && holdsData(sideB[0], sideB[1]);
                if (!passable) continue;
                const std::size_t to = static_cast<std::size_t>(row + dy) * raster.width + column + dx;
                const double length =
                    std::hypot(grid.centreX[to] - grid.centreX[from], grid.centreY[to] - grid.centreY[from]);
                const double fromHeight = raster.heights[from];
                const double toHeight = raster.heights[to];
                double seconds = 0.0;
                if (knight) {
                    // Its middle lies on the edge between the two cells it passes
                    // through: two halves, each on its own slope, so that a ridge or
                    // a cliff one cell wide is not jumped.
                    const auto heightAt = [&raster](const std::int32_t* at) {
                        const std::size_t index = static_cast<std::size_t>(at[1]) * raster.width + at[0];
                        return static_cast<double>(raster.heights[index]);
                    };
                    // With both ends at 100 m, side cells at 104 and 106 m and a length of 20 m,
                    // the middle is 105 m: the halves take about 41 s and 29 s, where a level 20 m
                    // would take about 14 s.
                    const double middle = (heightAt(sideA) + heightAt(sideB)) / 2.0;
                    const double up = toblerSeconds(length / 2.0, middle - fromHeight);
                    const double down = toblerSeconds(length / 2.0, toHeight - middle);
                    // The limit is for half the length and is applied to each half, so a gentle
                    // half cannot make up for a cliff in the other.
                    const double limit = toblerSecondsPerMetre * length / 2.0 * cliffFactor;
                    seconds = up <= limit && down <= limit ? up + down : std::numeric_limits<double>::infinity();
                } else {
                    seconds = toblerSeconds(length, toHeight - fromHeight);
                    // The offset makes the limit uneven: climbs are cut off above a slope of about
                    // 3.90, descents beyond about 4.00.
                    if (seconds > toblerSecondsPerMetre * length * cliffFactor) {
                        seconds = std::numeric_limits<double>::infinity();
                    }
                }
                // A NaN time would pass the cliff comparison above, but is not finite either, so
                // the entry keeps its infinity.
                if (std::isfinite(seconds)) out[m] = static_cast<float>(seconds);
            }
        }
    }
    return graph;
}
