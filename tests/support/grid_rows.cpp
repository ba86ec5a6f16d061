/*
 * Emits rows source by source, one random draw per row, so equal arguments give equal graphs.
 */
#include "support/grid_rows.h"

#include <random>

DistanceRows gridRows(std::int32_t width, std::int32_t height, std::uint64_t seed, std::uint32_t noiseLevels) {
    std::mt19937_64 random(seed);
    PointList points;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) points.push_back(Point{x, y});
    }
    DistanceRows rows;
    for (const Point& from : points) {
        for (const Point& to : points) {
            if (from == to) continue;
            const double dx = from.x - to.x;
            const double dy = from.y - to.y;
            // noiseLevels must be above 0; with 1000, (0,0) to (1,2) gets 5 plus 0 to 0.999.
            rows.push_back({from, to, dx * dx + dy * dy + static_cast<double>(random() % noiseLevels) / 1000.0, 1.0});
        }
    }
    return rows;
}
