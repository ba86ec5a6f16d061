/*
 * Draws a small random graph, a sensor count that fits it and sometimes a boundary, and writes
 * rows and points as CSV text. Everything comes from the caller's generator, so adding, dropping
 * or moving one draw changes all that follows under the same seed.
 */
#include "support/random_graph.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "prep/adjacency.h"

namespace {

Point randomPoint(std::mt19937_64& random, std::int32_t width, std::int32_t offset) {
    std::uniform_int_distribution<std::int32_t> coordinate(0, width - 1);
    return Point{coordinate(random) + offset, coordinate(random) + offset};
}

}  // namespace

// Needs maxPoints of at least 4, because the number of points wanted is drawn modulo maxPoints -
// 3.
RandomGraphCase makeRandomGraphCase(std::mt19937_64& random, std::size_t maxPoints) {
    RandomGraphCase c;
    std::uniform_int_distribution<int> percent(0, 99);
    // A window a little wider than the square root of the point count, so
    // that most windows can hold the points wanted.
    const std::uint64_t widest = std::max<std::uint64_t>(9, 3 * static_cast<std::uint64_t>(std::sqrt(maxPoints)) / 2);
    // For maxPoints 20 the root is cut to 4, 3 * 4 / 2 = 6 is raised to 9, and the width falls
    // between 2 and 10.
    const std::int32_t width = 2 + static_cast<std::int32_t>(random() % widest);
    const std::int32_t offset = percent(random) < 40 ? -static_cast<std::int32_t>(random() % 7) : 0;
    const std::size_t wanted = 4 + random() % (maxPoints - 3);
    PointList points;
    // The tries are limited because a window of width 2 holds just 4 distinct points and might
    // never supply the number wanted. If fewer than 4 are found, the loop below tops them up.
    for (std::size_t k = 0; k < wanted * 3 && points.size() < wanted; ++k) {
        const Point p = randomPoint(random, width, offset);
        if (std::find(points.begin(), points.end(), p) == points.end()) points.push_back(p);
    }
    while (points.size() < 4) points.push_back(Point{static_cast<std::int32_t>(points.size()) + 100, -5});

    const double distances[] = {0.5, 1.0, 1.0, 2.0, 2.5, 3.0, 3.0, 4.0, 7.25};
    // The density runs from 30 to 100, and at 100 no pair of different points is skipped.
    const int density = 30 + percent(random) % 71;
    for (const Point& from : points) {
        bool any = false;
        for (const Point& to : points) {
            const bool self = from == to;
            if (self ? percent(random) >= 20 : percent(random) >= density) continue;
            DistanceRow row{from, to, distances[random() % 9], distances[random() % 9] * 3};
            c.rows.push_back(row);
            if (percent(random) < 5) c.rows.push_back(row);  // a repeated row
            any = true;
        }
        // Gives every point at least one outgoing row, so that all of them are sources; for
        // points[0] it is a self row.
        if (!any) c.rows.push_back(DistanceRow{from, points[0], 1.5, 2.0});
    }
    std::shuffle(c.rows.begin(), c.rows.end(), random);

    const std::size_t sources = sourceCount(buildAdjacencyMap(c.rows));
    // Nine sources give 9 / 2 - 1 = 3 choices, so 2, 3 or 4 sensors.
    c.generatorCount = 2 + static_cast<std::int32_t>(random() % std::max<std::size_t>(1, sources / 2 - 1));
    c.boundaryGiven = percent(random) < 40;
    if (c.boundaryGiven) {
        const std::size_t count = 1 + random() % (maxPoints + 2);
        for (std::size_t k = 0; k < count; ++k) {
            // Mostly graph points, sometimes outside points, duplicates allowed.
            c.boundary.push_back(percent(random) < 80 ? points[random() % points.size()]
                                                      : randomPoint(random, width + 3, offset - 1));
        }
    }
    return c;
}

std::string graphFileText(const DistanceRows& rows) {
    std::ostringstream text;
    // Seventeen significant digits let a double be read back unchanged.
    text.precision(17);
    text << "x1,y1,x2,y2,qem,linear\n";
    for (const DistanceRow& row : rows) {
        text << row.from.x << ',' << row.from.y << ',' << row.to.x << ',' << row.to.y << ',' << row.qemDistance << ','
             << row.linearDistance << '\n';
    }
    return text.str();
}

std::string boundaryFileText(const PointList& points) {
    std::ostringstream text;
    text << "x,y\n";
    for (const Point& p : points) text << p.x << ',' << p.y << '\n';
    return text.str();
}
