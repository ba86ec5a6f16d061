/*
 * Clips polygons to a map window and carries them into the graph's coordinate system as rings.
 * Polygons already in that system need one clip. For a layer with its own system the window goes
 * to the layer as a box, the rings are clipped there, their edges are cut into short pieces, and
 * the points are transformed back. Clipping comes first so that the cutting is spent on what is
 * left and the transformation sees points near the window. A ring with fewer than three points is
 * dropped along the way.
 */
#include "terrain/map_polygons.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "io/input_error.h"
#include "terrain/gdal_support.h"
#include "terrain/terrain_error.h"

namespace {

constexpr int windowSamples = 16;  // points along each side of the window when it is carried to a layer
constexpr double pieces = 64;      // an edge is cut into pieces of at most 1/64 of the layer's box

// The box in to's system that holds the window of from's system: the
// window's edges, sampled, carried over; empty (min > max) when none can be.
std::array<double, 4> boxOfWindow(const std::array<double, 4>& window, OGRCoordinateTransformation& toLayer) {
    // Seventeen positions along each side give 68 points; the corners come up twice, which does
    // not change a minimum or maximum.
    std::vector<double> xs, ys;
    for (int i = 0; i <= windowSamples; ++i) {
        const double t = static_cast<double>(i) / windowSamples;
        const double x = window[0] + t * (window[2] - window[0]);
        const double y = window[1] + t * (window[3] - window[1]);
        for (const auto& [px, py] :
             {std::pair{x, window[1]}, std::pair{x, window[3]}, std::pair{window[0], y}, std::pair{window[2], y}}) {
            xs.push_back(px);
            ys.push_back(py);
        }
    }
    // Success is judged point by point and the overall result is ignored, so a window that lies
    // partly beyond the layer's system still gets a box from the points that could be carried.
    std::vector<int> done(xs.size(), 0);
    toLayer.Transform(static_cast<int>(xs.size()), xs.data(), ys.data(), nullptr, done.data());
    const double inf = std::numeric_limits<double>::infinity();
    // The box starts inside out, so the first usable point sets all four sides.
    std::array<double, 4> box{inf, inf, -inf, -inf};
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (done[i] == 0 || !std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
        box = {std::min(box[0], xs[i]), std::min(box[1], ys[i]), std::max(box[2], xs[i]), std::max(box[3], ys[i])};
    }
    // A little larger: the window's inside may bulge past its carried edges.
    const double marginX = (box[2] - box[0]) * 0.05, marginY = (box[3] - box[1]) * 0.05;
    // If no point was carried, both margins are minus infinity and the box stays (inf, inf, -inf,
    // -inf), which polygonsOnMap recognises by min > max.
    return {box[0] - marginX, box[1] - marginY, box[2] + marginX, box[3] + marginY};
}

// The ring with every edge cut into pieces no longer than step along x or y.
std::vector<double> densified(const std::vector<double>& ring, double step) {
    std::vector<double> out;
    const std::size_t n = ring.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const double x0 = ring[2 * i], y0 = ring[2 * i + 1];
        // The index wraps round, so the edge from the last point back to the first is cut as well.
        const double x1 = ring[2 * ((i + 1) % n)], y1 = ring[2 * ((i + 1) % n) + 1];
        const double longest = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        // An edge 10 long with step 4 gets ceil(2.5) = 3 parts. The cap of 10000 keeps the
        // conversion to int in range, and a step of zero, from a box without extent, leaves the
        // edge whole.
        const int parts = step > 0 ? static_cast<int>(std::min(1e4, std::ceil(longest / step))) : 1;
        // The end point is left to the next edge, which starts with it. An edge of no length has 0
        // parts, hence the lower bound of 1 that keeps its start and avoids dividing by zero.
        for (int k = 0; k < std::max(parts, 1); ++k) {
            const double t = static_cast<double>(k) / std::max(parts, 1);
            out.push_back(x0 + t * (x1 - x0));
            out.push_back(y0 + t * (y1 - y0));
        }
    }
    return out;
}

// The rings of the polygons clipped to box, kept in their system.
MapPolygons clippedPolygons(const PolygonList& polygons, const std::array<double, 4>& box) {
    MapPolygons clipped;
    for (const auto& rings : polygons) {
        std::vector<std::vector<double>> kept;
        for (const std::vector<double>& ring : rings) {
            std::vector<double> inside = clippedRing(ring, box);
            if (inside.size() >= 6) kept.push_back(std::move(inside));
        }
        if (!kept.empty()) clipped.push_back(std::move(kept));
    }
    return clipped;
}

}  // namespace

std::vector<double> clippedRing(const std::vector<double>& ring, const std::array<double, 4>& box) {
    std::vector<double> current = ring;
    // Each side of the box in turn: inside(x, y), and where an edge crosses it.
    for (int side = 0; side < 4 && !current.empty(); ++side) {
        const bool alongX = side % 2 == 0;  // sides 0 and 2 bound x
        const double limit = box[side];
        const bool keepAbove = side < 2;  // the lower bounds keep what is above them
        const auto inside = [&](double x, double y) {
            const double v = alongX ? x : y;
            return keepAbove ? v >= limit : v <= limit;
        };
        std::vector<double> next;
        const std::size_t n = current.size() / 2;
        for (std::size_t i = 0; i < n; ++i) {
            const double x0 = current[2 * i], y0 = current[2 * i + 1];
            const double x1 = current[2 * ((i + 1) % n)], y1 = current[2 * ((i + 1) % n) + 1];
            const bool in0 = inside(x0, y0), in1 = inside(x1, y1);
            if (in0) {
                next.push_back(x0);
                next.push_back(y0);
            }
            // An edge that changes sides adds its crossing point. With the lower x bound at 0, the
            // edge from (-2, 0) to (2, 4) has t = 0.5 and adds (0, 2). The divisor cannot be zero,
            // since the two ends differ in the tested coordinate.
            if (in0 != in1) {
                const double t = alongX ? (limit - x0) / (x1 - x0) : (limit - y0) / (y1 - y0);
                // The bound itself is stored instead of an interpolated value, so the new point
                // lies exactly on the side.
                next.push_back(alongX ? limit : x0 + t * (x1 - x0));
                next.push_back(alongX ? y0 + t * (y1 - y0) : limit);
            }
        }
        current = std::move(next);
    }
    if (current.size() < 6) current.clear();
    return current;
}

MapPolygons polygonsOnMap(const PolygonSet& set, const std::array<double, 4>& window) {
    MapPolygons drawn = clippedPolygons(set.polygons, window);
    // Built at the first layer that needs it and then shared by the later ones.
    std::unique_ptr<OGRSpatialReference> graphSystem;
    for (const PolygonLayer& layer : set.layers) {
        if (layer.crsWkt.empty()) {
            const MapPolygons own = clippedPolygons(layer.polygons, window);
            drawn.insert(drawn.end(), own.begin(), own.end());
            continue;
        }
        if (!graphSystem) graphSystem = spatialReferenceFromText(set.graphCrsWkt);
        std::unique_ptr<OGRSpatialReference> layerSystem = spatialReferenceFromText(layer.crsWkt);
        std::unique_ptr<OGRCoordinateTransformation> toLayer =
            graphSystem && layerSystem ? transformation(*graphSystem, *layerSystem) : nullptr;
        std::unique_ptr<OGRCoordinateTransformation> toGraph =
            graphSystem && layerSystem ? transformation(*layerSystem, *graphSystem) : nullptr;
        // A missing transformation gives an inside-out box too, so both failures end in the same
        // error below.
        const std::array<double, 4> box = toLayer ? boxOfWindow(window, *toLayer) : std::array<double, 4>{1, 1, 0, 0};
        // The comparisons are negated so that a NaN in the box also counts as a failure.
        if (!toGraph || !(box[0] <= box[2]) || !(box[1] <= box[3])) {
            throw TerrainError{"the polygons of " + printableText(set.path) +
                               " cannot be drawn in the graph's coordinate system"};
        }
        const double step = std::max(box[2] - box[0], box[3] - box[1]) / pieces;
        for (auto& rings : clippedPolygons(layer.polygons, box)) {
            std::vector<std::vector<double>> carried;
            for (const std::vector<double>& ring : rings) {
                std::vector<double> dense = densified(ring, step);
                const std::size_t n = dense.size() / 2;
                std::vector<double> xs(n), ys(n);
                for (std::size_t i = 0; i < n; ++i) xs[i] = dense[2 * i], ys[i] = dense[2 * i + 1];
                std::vector<int> done(n, 0);
                toGraph->Transform(static_cast<int>(n), xs.data(), ys.data(), nullptr, done.data());
                std::vector<double> out;
                for (std::size_t i = 0; i < n; ++i) {
                    // A point that cannot be carried is left out and its neighbours are joined
                    // directly.
                    if (done[i] == 0 || !std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
                    out.push_back(xs[i]);
                    out.push_back(ys[i]);
                }
                if (out.size() >= 6) carried.push_back(std::move(out));
            }
            if (!carried.empty()) drawn.push_back(std::move(carried));
        }
    }
    return drawn;
}
