/*
 * Reads a terrain relief and site polygons through the geo plugin and puts them on a placement
 * map. readMapSite checks what it can without the plugin, loads it, then has reliefOf and
 * polygonsOf unpack the flat arrays of doubles it returns. Both take ownership of the array at
 * once and turn a failure into a RunStop. addMapSite then copies the finished site onto a map.
 */
#include "run/map_site.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "io/projection_sidecar.h"
#include "model/geo_plugin_api.h"
#include "run/geo_plugin.h"
#include "run/run_failure.h"

namespace {

// The plugin, loaded: its failure stops the run before the placement.
const GeoPlugin& mapPlugin() {
    const GeoPlugin& plugin = geoPlugin();
    if (!plugin.failure.empty()) {
        throw RunStop(ErrorKind::invalidInput,
                      "the map's terrain model and polygons cannot be read: " + plugin.failure);
    }
    return plugin;
}

// The numbers the plugin handed over, freed when done with.
using Numbers = std::unique_ptr<double, GeoFreeNumbersFunction>;

// The box of the graph's points, grown by a quarter of its larger side on
// every side (at least one metre): what the map's frame can show.
std::array<double, 4> pointsWindow(const LoadedGraph& graph) {
    // Starts from the first point, so the list must not be empty; readMapSite returns early when
    // it is.
    double minX = graph.rankedPoints.front().point.x, maxX = minX;
    double minY = graph.rankedPoints.front().point.y, maxY = minY;
    for (const RankedPoint& ranked : graph.rankedPoints) {
        minX = std::min<double>(minX, ranked.point.x), maxX = std::max<double>(maxX, ranked.point.x);
        minY = std::min<double>(minY, ranked.point.y), maxY = std::max<double>(maxY, ranked.point.y);
    }
    // For points spanning 400 by 100 the margin is 100 on all four sides; a single point has no
    // extent and gets a margin of 1.
    const double grow = std::max(1.0, std::max(maxX - minX, maxY - minY) / 4);
    return {minX - grow, minY - grow, maxX + grow, maxY + grow};
}

MapRelief reliefOf(const GeoPlugin& plugin, const std::string& dem, const std::string& crs, const LoadedGraph& graph) {
    char problem[1024] = {};
    std::size_t length = 0;
    Numbers numbers(plugin.mapRelief(dem.c_str(), crs.c_str(), &length, problem, sizeof problem), plugin.freeNumbers);
    const auto refuse = [](const std::string& why) {
        throw RunStop(ErrorKind::invalidInput, "the map's relief cannot be drawn: " + why);
    };
    // A null array is the failure signal, with the reason in problem, so this comes before the
    // first read through n.
    if (!numbers) refuse(problem);
    const double* n = numbers.get();
    MapRelief relief;
    // Six header numbers (width, height, minX, minY, maxX, maxY) come before the heights; a
    // shorter array leaves the relief empty and is refused below.
    if (length >= 6) {
        relief.width = static_cast<std::int32_t>(n[0]);
        relief.height = static_cast<std::int32_t>(n[1]);
        relief.minX = n[2], relief.minY = n[3], relief.maxX = n[4], relief.maxY = n[5];
        relief.heights.assign(n + 6, n + length);
    }
    // The cast widens width before multiplying; the product of two 32-bit integers could overflow.
    if (length < 6 || relief.heights.size() != static_cast<std::size_t>(relief.width) * relief.height)
        refuse("the terrain model " + quotedPath(dem) + " gave no usable relief");
    // Every point of the graph lies on the model the graph was made from (within a cell of its edge).
    const double cell = relief.width > 0 ? (relief.maxX - relief.minX) / relief.width : 0;
    // The tolerance is one cell's width, used on both axes: 100 columns over 0 to 1000 give a cell
    // of 10, so x from -10 to 1010 is accepted.
    for (const RankedPoint& ranked : graph.rankedPoints) {
        const Point& p = ranked.point;
        if (p.x < relief.minX - cell || p.x > relief.maxX + cell || p.y < relief.minY - cell ||
            p.y > relief.maxY + cell) {
            refuse("the terrain model " + quotedPath(dem) + " does not hold the graph's point (" + std::to_string(p.x) +
                   ", " + std::to_string(p.y) + "): the relief must come from the model the graph was made from");
        }
    }
    return relief;
}

// The array is made of nested counts: the number of polygons, for each its number of rings, and
// for each ring its number of vertices followed by two numbers per vertex. The cursor at moves
// through it once, so the counts must be read in this order.
MapPolygons polygonsOf(const GeoPlugin& plugin, const std::string& path, const std::string& crs,
                       const std::array<double, 4>& window, const std::string& kind) {
    char problem[1024] = {};
    std::size_t length = 0;
    Numbers numbers(plugin.mapPolygons(path.c_str(), crs.c_str(), window.data(), &length, problem, sizeof problem),
                    plugin.freeNumbers);
    if (!numbers) throw RunStop(ErrorKind::invalidInput, "the map's " + kind + " polygons cannot be drawn: " + problem);
    const double* n = numbers.get();
    std::size_t at = 0;
    // Reads the next count, within what is left of the numbers.
    const auto count = [&](std::size_t each) -> std::size_t {
        // The parameter each is the fewest numbers one item takes up. With 10 numbers left and
        // each 2, a count up to 5 is taken; 6, a negative value or NaN gives 0, so the ring copy
        // cannot run past the array.
        if (at >= length) return 0;
        const double value = n[at++];
        const double room = static_cast<double>(length - at) / static_cast<double>(each);
        return value >= 0 && value <= room ? static_cast<std::size_t>(value) : 0;
    };
    MapPolygons polygons(count(1));
    for (auto& rings : polygons) {
        rings.resize(count(1));
        for (std::vector<double>& ring : rings) {
            const std::size_t vertices = count(2);
            ring.assign(n + at, n + at + 2 * vertices);
            at += 2 * vertices;
        }
    }
    return polygons;
}

}  // namespace

MapSite readMapSite(const MapSiteFiles& files, const LoadedGraph& graph, const std::string& crs,
                    const std::string& graphPath) {
    MapSite site;
    if (files.empty() || graph.rankedPoints.empty()) return site;
    if (crs.empty() && (!files.forbiddenPath.empty() || !files.allowedPath.empty())) {
        throw RunStop(ErrorKind::invalidInput,
                      "the map's polygons need the graph's coordinate system, beside the graph as " +
                          quotedPath(projectionSidecarPath(graphPath)) + " (trelk-graph writes it)");
    }
    const GeoPlugin& plugin = mapPlugin();
    if (!files.demPath.empty()) site.relief = reliefOf(plugin, files.demPath, crs, graph);
    const std::array<double, 4> window = pointsWindow(graph);
    if (!files.forbiddenPath.empty())
        site.forbidden = polygonsOf(plugin, files.forbiddenPath, crs, window, "forbidden");
    if (!files.allowedPath.empty()) site.allowed = polygonsOf(plugin, files.allowedPath, crs, window, "allowed");
    return site;
}

void addMapSite(PlacementMap& map, const MapSite& site) {
    // An empty relief leaves the map's own in place, while the polygons are replaced even by empty
    // ones.
    if (!site.relief.empty()) map.relief = site.relief;
    map.forbidden = site.forbidden;
    map.allowed = site.allowed;
}
