#include "run/position_input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "io/file_ending.h"
#include "io/input_error.h"
#include "run/geo_plugin.h"
#include "run/run_failure.h"

namespace {

std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.7g", value);
    return text;
}

std::string pointText(const Point& p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

double distanceTo(const GivenPosition& position, const Point& p) {
    return std::hypot(position.x - static_cast<double>(p.x), position.y - static_cast<double>(p.y));
}

}  // namespace

bool isVectorPositionFile(const std::string& path) {
    const std::string ending = lowerCaseEnding(path);
    for (const char* vector : {".gpx", ".gpkg", ".kml", ".kmz", ".shp", ".geojson", ".json", ".fgb", ".gml"}) {
        if (ending == vector) return true;
    }
    return false;
}

std::vector<GivenPosition> readVectorPositionFile(const std::string& path, const std::string& what,
                                                  const std::string& crs) {
    const GeoPlugin& plugin = geoPlugin();
    if (!plugin.failure.empty()) {
        stopRun(exitInvalidInput, "the " + what + " " + quotedText(path) + " cannot be read: " + plugin.failure);
    }
    struct Gathered {
        std::vector<GivenPosition> positions;
        bool outOfMemory = false;
    } gathered;
    // The callback must not throw across the plugin's C interface.
    const auto take = [](void* context, const double* xy) {
        auto* into = static_cast<Gathered*>(context);
        try {
            into->positions.push_back(GivenPosition{xy[0], xy[1], xy[2], xy[3]});
        } catch (...) {
            into->outOfMemory = true;
        }
    };
    char problem[1024] = {};
    if (plugin.readPositions(path.c_str(), what.c_str(), crs.c_str(), &gathered, take, problem, sizeof problem) != 0) {
        stopRun(exitInvalidInput, problem);
    }
    if (gathered.outOfMemory) throw std::bad_alloc();
    return gathered.positions;
}

double gridStep(const std::vector<Point>& points) {
    double step = 0.0;
    for (const bool alongX : {true, false}) {
        std::vector<std::int32_t> values;
        values.reserve(points.size());
        for (const Point& p : points) values.push_back(alongX ? p.x : p.y);
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        for (std::size_t i = 1; i < values.size(); ++i) {
            const double gap = static_cast<double>(values[i]) - static_cast<double>(values[i - 1]);
            if (step == 0.0 || gap < step) step = gap;
        }
    }
    return step;
}

PointList snappedPositions(const std::vector<GivenPosition>& positions, const LoadedGraph& graph,
                           const std::string& what, const std::string& path, std::string& warning) {
    const std::vector<Point>& points = graph.adjacency.sources;
    warning.clear();
    if (points.empty()) stopRun(exitInvalidInput, "the graph has no source points to place the " + what + "'s on");
    const double tolerance = gridStep(points);
    // The points by x (then by their order), so that each position looks
    // only at those within the tolerance along x.
    std::vector<std::uint32_t> byX(points.size());
    std::iota(byX.begin(), byX.end(), 0u);
    std::stable_sort(byX.begin(), byX.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return points[a].x < points[b].x; });
    PointList snapped;
    snapped.reserve(positions.size());
    std::size_t moved = 0;
    std::size_t largest = 0;
    double largestMove = 0.0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const GivenPosition& position = positions[i];
        const std::string where =
            "the " + what + " " + quotedText(path) + ", point " + std::to_string(i + 1) + ": (" +
            number(position.givenX) + ", " + number(position.givenY) + ")" +
            (position.givenX == position.x && position.givenY == position.y
                 ? std::string()
                 : ", at (" + number(position.x) + ", " + number(position.y) + ") in the graph's coordinates,");
        if (!std::isfinite(position.x) || !std::isfinite(position.y)) {
            stopRun(exitInvalidInput, where + " is no finite position");
        }
        const auto low = std::lower_bound(byX.begin(), byX.end(), position.x - tolerance,
                                          [&](std::uint32_t k, double x) { return points[k].x < x; });
        std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
        double bestDistance = std::numeric_limits<double>::infinity();
        for (auto at = low; at != byX.end() && points[*at].x <= position.x + tolerance; ++at) {
            const double d = distanceTo(position, points[*at]);
            if (d < bestDistance || (d == bestDistance && *at < best)) {
                best = *at;
                bestDistance = d;
            }
        }
        if (!(bestDistance <= tolerance)) {
            // The nearest of all, for the message.
            for (std::uint32_t k = 0; k < points.size(); ++k) {
                const double d = distanceTo(position, points[k]);
                if (d < bestDistance) {
                    best = k;
                    bestDistance = d;
                }
            }
            stopRun(exitInvalidInput, where + " is " + number(bestDistance) + " from the graph's nearest point " +
                                          pointText(points[best]) + ", farther than one grid step (" +
                                          number(tolerance) + ")");
        }
        // A move below a millionth of a grid step is the rounding of a
        // transform there and back (a GPX of trelk's own), not a move.
        if (bestDistance > tolerance * 1e-6) ++moved;
        if (bestDistance > tolerance * 1e-6 && bestDistance > largestMove) {
            largestMove = bestDistance;
            largest = i;
        }
        snapped.push_back(points[best]);
    }
    if (moved > 0) {
        const std::string plural = moved == 1 ? "" : "s";
        warning = std::to_string(moved) + " position" + plural + " of the " + what + " " + quotedText(path) +
                  " moved to the graph's nearest point" + plural + "; the largest move: " + number(largestMove) +
                  ", point " + std::to_string(largest + 1) + " to " + pointText(snapped[largest]);
    }
    return snapped;
}
