// The terrain graph: least walking times in closed form (flat ground, a constant slope, a wall that forces a
// detour), the bucket search against a textbook Dijkstra, points and coordinate systems, polygons.
#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "io/map_relief.h"
#include "support/lon_lat_rectangle.h"
#include "support/run_program.h"
#include "terrain/dem_raster.h"
#include "terrain/edge_inset.h"
#include "terrain/graph_writer.h"
#include "terrain/least_time.h"
#include "terrain/polygon_mask.h"
#include "terrain/terrain_error.h"
#include "terrain/terrain_graph.h"

namespace {

const double flatPace = 0.6 * std::exp(3.5 * 0.05);  // seconds per metre on level ground

// A model of width x height cells of `cell` metres in UTM zone 32N, its top
// left corner at (500000, 4000000); height(column, row) in metres, NaN for no data.
DemRaster model(std::int32_t width, std::int32_t height, double cell, const std::function<double(int, int)>& heightAt,
                const std::string& crs = "EPSG:32632") {
    DemRaster raster;
    raster.width = width;
    raster.height = height;
    raster.geoTransform = {500000.0, cell, 0.0, 4000000.0, 0.0, -cell};
    raster.crs = crs;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const double h = heightAt(column, row);
            raster.heights.push_back(static_cast<float>(std::isnan(h) ? 0.0 : h));
            raster.hasData.push_back(std::isnan(h) ? 0 : 1);
        }
    }
    return raster;
}

using RowMap = std::map<std::pair<std::uint32_t, std::uint32_t>, TerrainRow>;

// Every row, through the same path the writer takes (formatter on the
// workers, sink in order), with the rows carried as raw bytes.
RowMap allRows(const TerrainGraph& graph, std::size_t neighbours = 0, unsigned threads = 2,
               std::vector<std::uint32_t>* sourceOrder = nullptr) {
    RowMap rows;
    computeTerrainRows(
        graph, neighbours, threads,
        [](std::uint32_t, const std::vector<TerrainRow>& sourceRows) {
            return std::string(reinterpret_cast<const char*>(sourceRows.data()),
                               sourceRows.size() * sizeof(TerrainRow));
        },
        [&](std::uint32_t source, std::string&& bytes) {
            if (sourceOrder != nullptr) sourceOrder->push_back(source);
            for (std::size_t at = 0; at < bytes.size(); at += sizeof(TerrainRow)) {
                TerrainRow row;
                std::memcpy(&row, bytes.data() + at, sizeof row);
                rows[{source, row.target}] = row;
            }
        });
    return rows;
}

// The length, in cells, of the shortest path of the 16 moves from (0, 0) to (a, b).
double movePatternLength(int a, int b) {
    a = std::abs(a);
    b = std::abs(b);
    if (a < b) std::swap(a, b);
    const double root5 = std::sqrt(5.0);
    return 2 * b <= a ? b * root5 + (a - 2 * b) : (a - b) * root5 + (2 * b - a) * std::sqrt(2.0);
}

std::pair<int, int> cellOf(const TerrainGraph& graph, std::uint32_t point, int width) {
    const std::uint32_t cell = graph.points.cells[point];
    return {static_cast<int>(cell % width), static_cast<int>(cell / width)};
}

void expectNear(double actual, double expected, const std::string& what) {
    EXPECT_NEAR(actual, expected, expected * 1e-6 + 1e-9) << what;
}

}  // namespace

TEST(TerrainTimes, FlatGroundTakesTheFlatPaceAlongTheMovePattern) {
    const DemRaster raster = model(13, 9, 10.0, [](int, int) { return 250.0; });
    const TerrainGraph graph = buildTerrainGraph(raster, 4);
    ASSERT_EQ(graph.points.locations.size(), 12u);  // columns 0, 4, 8, 12 of rows 0, 4, 8
    const RowMap rows = allRows(graph);
    EXPECT_EQ(rows.size(), 12u * 11u);  // complete, no row from a point to itself
    for (const auto& [pair, row] : rows) {
        const auto [c1, r1] = cellOf(graph, pair.first, raster.width);
        const auto [c2, r2] = cellOf(graph, pair.second, raster.width);
        const std::string what = "(" + std::to_string(c1) + "," + std::to_string(r1) + ") to (" + std::to_string(c2) +
                                 "," + std::to_string(r2) + ")";
        expectNear(row.seconds, movePatternLength(c2 - c1, r2 - r1) * 10.0 * flatPace, what);
        expectNear(row.metres, 10.0 * std::hypot(c2 - c1, r2 - r1), what);
    }
    // The coordinates are the cells' centres in whole metres.
    EXPECT_EQ(graph.points.locations[0], (Point{500005, 3999995}));
    EXPECT_EQ(graph.points.locations[5], (Point{500045, 3999955}));
}

TEST(TerrainTimes, ConstantSlopeIsSlowerUphillThanDownhillAndFlatAcrossIt) {
    // Rising 0.2 m per metre towards the east. At this gradient the straight
    // moves are the fastest way along and across the slope.
    const DemRaster raster = model(9, 9, 10.0, [](int column, int) { return 100.0 + 0.2 * 10.0 * column; });
    const TerrainGraph graph = buildTerrainGraph(raster, 8);
    ASSERT_EQ(graph.points.locations.size(), 4u);  // the corners: (0,0) (8,0) (0,8) (8,8)
    const RowMap rows = allRows(graph);
    const double uphill = 80.0 * 0.6 * std::exp(3.5 * 0.25);
    const double downhill = 80.0 * 0.6 * std::exp(3.5 * 0.15);
    const double across = 80.0 * flatPace;
    expectNear(rows.at({0, 1}).seconds, uphill, "east, uphill");
    expectNear(rows.at({1, 0}).seconds, downhill, "west, downhill");
    expectNear(rows.at({2, 3}).seconds, uphill, "east along the bottom row");
    expectNear(rows.at({0, 2}).seconds, across, "south, along the contour");
    expectNear(rows.at({3, 1}).seconds, across, "north, along the contour");
    EXPECT_GT(rows.at({0, 1}).seconds, rows.at({1, 0}).seconds);
}

TEST(TerrainTimes, CellsWithoutDataForceADetourOfKnownLength) {
    // Column 10 holds no data in rows 0 to 9: from (0,0) to (20,0) the way
    // leads round the wall's end at (10,10), two diagonals of 10 cells.
    const auto wall = [](int column, int row) {
        return column == 10 && row <= 9 ? std::numeric_limits<double>::quiet_NaN() : 40.0;
    };
    const DemRaster raster = model(21, 21, 10.0, wall);
    const TerrainGraph graph = buildTerrainGraph(raster, 20);
    ASSERT_EQ(graph.points.locations.size(), 4u);
    const RowMap rows = allRows(graph);
    expectNear(rows.at({0, 1}).seconds, 20.0 * std::sqrt(2.0) * 10.0 * flatPace, "round the wall");
    expectNear(rows.at({1, 0}).seconds, 20.0 * std::sqrt(2.0) * 10.0 * flatPace, "back round the wall");
    expectNear(rows.at({2, 3}).seconds, 200.0 * flatPace, "below the wall, straight");
    EXPECT_DOUBLE_EQ(rows.at({0, 1}).metres, 200.0);  // the straight line ignores the wall

    // Two cells without data meeting at a corner still form a wall: a
    // diagonal line of them leaves (0,0) and (2,2) apart when the edge is closed.
    const auto closed = [](int column, int row) {
        return column + row == 2 || (column + row == 3 && column != 0 && row != 0)
                   ? std::numeric_limits<double>::quiet_NaN()
                   : 0.0;
    };
    const DemRaster corner = model(3, 3, 10.0, closed);
    const TerrainGraph split = buildTerrainGraph(corner, 2);
    ASSERT_EQ(split.points.locations.size(), 2u);  // (0,0) and (2,2)
    EXPECT_TRUE(allRows(split).empty()) << "a target that cannot be reached gets no row";
}

TEST(TerrainTimes, BucketSearchMatchesATextbookDijkstraOnRoughGround) {
    // Steep random ground with holes and a wall of cliffs: moves from under a
    // second to hours, so the overflow beyond the buckets is used as well.
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> ground(0.0, 3.0);
    std::uniform_int_distribution<int> hole(0, 9);
    const DemRaster raster = model(23, 19, 1.0, [&](int column, int row) {
        if (hole(random) == 0 && column % 3 != 0) return std::numeric_limits<double>::quiet_NaN();
        return row == 7 ? 40.0 : ground(random) * (column % 5 == 0 ? 0.01 : 1.0);
    });
    const TerrainGraph graph = buildTerrainGraph(raster, 3);
    ASSERT_EQ(graph.buckets.count, 4096u) << "the longest moves wait in the overflow";
    const MoveGraph& moveGraph = graph.moves;
    std::size_t reachedPairs = 0;
    std::size_t unreachedPairs = 0;
    LeastTimeSearch search;
    for (std::uint32_t source = 0; source < graph.points.cells.size(); source += 5) {
        const std::uint32_t start = paddedCell(moveGraph, graph.points.cells[source], raster.width);
        // The textbook: a binary heap with stale entries skipped.
        std::vector<double> best(graph.pointOfCell.size(), std::numeric_limits<double>::infinity());
        using Entry = std::pair<double, std::uint32_t>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
        best[start] = 0.0;
        heap.emplace(0.0, start);
        while (!heap.empty()) {
            const auto [time, cell] = heap.top();
            heap.pop();
            if (time > best[cell]) continue;
            for (int m = 0; m < moveCount; ++m) {
                const double next = time + moveGraph.seconds[static_cast<std::size_t>(cell) * moveCount + m];
                const auto neighbour =
                    static_cast<std::uint32_t>(static_cast<std::int64_t>(cell) + moveGraph.offsets[m]);
                if (next < best[neighbour]) {
                    best[neighbour] = next;
                    heap.emplace(next, neighbour);
                }
            }
        }
        searchLeastTimes(moveGraph, graph.buckets, graph.pointOfCell, start, graph.points.cells.size(), search);
        std::map<std::uint32_t, double> found(search.reached.begin(), search.reached.end());
        for (std::uint32_t target = 0; target < graph.points.cells.size(); ++target) {
            const double expected = best[paddedCell(moveGraph, graph.points.cells[target], raster.width)];
            if (target == source) continue;
            if (std::isinf(expected)) {
                EXPECT_EQ(found.count(target), 0u) << source << " -> " << target;
                ++unreachedPairs;
            } else {
                ++reachedPairs;
                ASSERT_EQ(found.count(target), 1u) << source << " -> " << target;
                EXPECT_DOUBLE_EQ(found[target], expected) << source << " -> " << target;
            }
        }
    }
    EXPECT_GT(reachedPairs, 100u);
    EXPECT_GT(unreachedPairs, 10u) << "the cliffs cut the ground in two";
}

TEST(TerrainTimes, NeighboursKeepTheNearestAndThreadsChangeNothing) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> ground(0.0, 3.0);
    const DemRaster raster =
        model(25, 20, 5.0, [&](int column, int row) { return 0.4 * column * row / 5.0 + ground(random); });
    const TerrainGraph graph = buildTerrainGraph(raster, 3);
    std::vector<std::uint32_t> order;
    const RowMap complete = allRows(graph, 0, 1);
    const RowMap completeThreads = allRows(graph, 0, 3, &order);
    ASSERT_EQ(complete.size(), completeThreads.size());
    for (const auto& [pair, row] : complete) EXPECT_EQ(completeThreads.at(pair).seconds, row.seconds);
    for (std::size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], i) << "the sink sees the sources in order";

    const std::size_t k = 5;
    const RowMap nearest = allRows(graph, k, 2);
    const std::uint32_t count = static_cast<std::uint32_t>(graph.points.locations.size());
    for (std::uint32_t source = 0; source < count; ++source) {
        std::vector<std::pair<double, std::uint32_t>> byTime;
        for (std::uint32_t target = 0; target < count; ++target) {
            if (target != source) byTime.emplace_back(complete.at({source, target}).seconds, target);
        }
        std::sort(byTime.begin(), byTime.end());
        for (std::size_t i = 0; i < byTime.size(); ++i) {
            EXPECT_EQ(nearest.count({source, byTime[i].second}), i < k ? 1u : 0u) << source << " rank " << i;
        }
    }
}

TEST(TerrainTimes, OneSourceAtATimeInAnyOrderGivesTheRowsOfTheWholeRun) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> ground(0.0, 4.0);
    const DemRaster raster = model(21, 17, 5.0, [&](int column, int row) {
        return (column == 10 && row > 3) ? std::nan("") : 0.3 * column + ground(random);
    });
    const TerrainGraph graph = buildTerrainGraph(raster, 2);
    const std::uint32_t count = static_cast<std::uint32_t>(graph.points.locations.size());
    for (const std::size_t neighbours : {std::size_t{0}, std::size_t{7}}) {
        const RowMap whole = allRows(graph, neighbours, 2);
        RowMap single;
        LeastTimeSearch search;  // reused across sources, as a worker does
        std::vector<TerrainRow> rows;
        for (std::uint32_t source = count; source-- > 0;) {
            searchSourceRows(graph, source, neighbours, search, rows);
            for (std::size_t i = 1; i < rows.size(); ++i) ASSERT_LT(rows[i - 1].target, rows[i].target);
            for (const TerrainRow& row : rows) single[{source, row.target}] = row;
        }
        ASSERT_EQ(single.size(), whole.size()) << "neighbours " << neighbours;
        for (const auto& [pair, row] : whole) {
            const TerrainRow& other = single.at(pair);
            EXPECT_EQ(other.seconds, row.seconds);
            EXPECT_EQ(other.metres, row.metres);
        }
    }
}

TEST(TerrainPoints, StepNodataRoundingAndDuplicates) {
    // Cells holding no data get no point; the rest every step-th cell.
    const DemRaster holes =
        model(5, 5, 10.0, [](int column, int row) { return column == 2 && row == 2 ? std::nan("") : 1.0; });
    EXPECT_EQ(buildTerrainGraph(holes, 2).points.locations.size(), 8u);

    // Half-metre cells: the centres at x .75 and 1.25 both round to 1.
    DemRaster fine = model(4, 1, 0.5, [](int, int) { return 0.0; });
    try {
        buildTerrainGraph(fine, 1);
        FAIL() << "duplicate locations were accepted";
    } catch (const TerrainError& error) {
        EXPECT_NE(error.message.find("(column 1, row 0) and (column 2, row 0)"), std::string::npos) << error.message;
        EXPECT_NE(error.message.find("(500001, 4000000)"), std::string::npos) << error.message;
    }
    EXPECT_EQ(buildTerrainGraph(fine, 2).points.locations.size(), 2u);

    const struct {
        std::int32_t step;
        const char* message;
    } tooFew[] = {{5, "--step 5 leaves 1 point"}, {100, "--step 100 leaves 1 point"}};
    for (const auto& c : tooFew) {
        try {
            buildTerrainGraph(holes, c.step);
            FAIL() << c.step;
        } catch (const TerrainError& error) {
            EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
        }
    }
}

TEST(TerrainPoints, ALongitudeLatitudeModelIsPlacedInTheUtmZoneOfItsCentre) {
    // 0.001 degree cells near 9.2 E, 46.5 N: UTM zone 32N.
    DemRaster raster = model(
        6, 5, 1.0, [](int, int) { return 500.0; }, "EPSG:4326");
    raster.geoTransform = {9.2, 0.001, 0.0, 46.5, 0.0, -0.001};
    const TerrainGraph graph = buildTerrainGraph(raster, 1);
    EXPECT_TRUE(graph.reprojected);
    EXPECT_NE(graph.crsName.find("32632"), std::string::npos) << graph.crsName;
    OGRSpatialReference utm;
    utm.importFromWkt(graph.crsWkt.c_str());
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> back(OGRCreateCoordinateTransformation(&utm, &wgs84));
    ASSERT_TRUE(back);
    for (std::size_t i = 0; i < graph.points.locations.size(); ++i) {
        double x = graph.points.locations[i].x;
        double y = graph.points.locations[i].y;
        ASSERT_TRUE(back->Transform(1, &x, &y));
        const std::uint32_t cell = graph.points.cells[i];
        const double lon = 9.2 + (cell % 6 + 0.5) * 0.001;
        const double lat = 46.5 - (cell / 6 + 0.5) * 0.001;
        // Within a metre: the location is rounded to whole metres.
        EXPECT_NEAR(x, lon, 1.0 / 76000.0);
        EXPECT_NEAR(y, lat, 1.0 / 111000.0);
    }
    // 0.001 degrees of longitude are about 77 m there, of latitude 111 m.
    const RowMap rows = allRows(graph);
    EXPECT_NEAR(rows.at({0, 1}).metres, 76.6, 1.0);
    EXPECT_NEAR(rows.at({0, 6}).metres, 111.1, 1.0);
}

TEST(TerrainPolygons, AllowedAndForbiddenAreasInAnotherCoordinateSystem) {
    const DemRaster raster = model(10, 10, 10.0, [](int, int) { return 0.0; });
    const TerrainGraph graph = buildTerrainGraph(raster, 3);  // x 500005, 500035, 500065, 500095
    ASSERT_EQ(graph.points.locations.size(), 16u);
    ScratchDirectory dir;
    // Allowed: the western half (x below 500050); forbidden: its top row of points.
    writeTextFile(dir.path / "allowed.geojson", lonLatRectangle(499990, 3999900, 500050, 4000010));
    writeTextFile(dir.path / "forbidden.geojson", lonLatRectangle(499990, 3999980, 500100, 4000010));
    const PolygonSet allowed = readPolygons((dir.path / "allowed.geojson").string(), graph.crsWkt);
    const PolygonSet forbidden = readPolygons((dir.path / "forbidden.geojson").string(), graph.crsWkt);
    const std::vector<Point> both = candidateLocations(graph.points.locations, &allowed, &forbidden);
    const std::vector<Point> expected = {{500005, 3999965}, {500035, 3999965}, {500005, 3999935},
                                         {500035, 3999935}, {500005, 3999905}, {500035, 3999905}};
    EXPECT_EQ(both, expected);
    EXPECT_EQ(candidateLocations(graph.points.locations, &allowed, nullptr).size(), 8u);
    EXPECT_EQ(candidateLocations(graph.points.locations, nullptr, &forbidden).size(), 12u);

    // Polygons that leave no place, and files that hold no polygons, are refused by name.
    writeTextFile(dir.path / "everything.geojson", lonLatRectangle(499000, 3998000, 501000, 4001000));
    const PolygonSet everything = readPolygons((dir.path / "everything.geojson").string(), graph.crsWkt);
    try {
        candidateLocations(graph.points.locations, nullptr, &everything);
        FAIL();
    } catch (const TerrainError& error) {
        EXPECT_NE(error.message.find("everything.geojson cover every point"), std::string::npos) << error.message;
    }
    writeTextFile(dir.path / "line.geojson",
                  "{\"type\": \"FeatureCollection\", \"features\": [{\"type\": \"Feature\", \"properties\": {}, "
                  "\"geometry\": {\"type\": \"LineString\", \"coordinates\": [[9, 36], [9.1, 36.1]]}}]}");
    try {
        readPolygons((dir.path / "line.geojson").string(), graph.crsWkt);
        FAIL();
    } catch (const TerrainError& error) {
        EXPECT_NE(error.message.find("line.geojson is a Line String, not a polygon"), std::string::npos)
            << error.message;
    }
}

// Polygons are tested in their own system, where their edges are straight: a
// long edge along a parallel, whose vertices alone moved into UTM would cut
// 1.8 km into the site, keeps its place; the whole globe holds every point;
// a box drawn past 180 degrees holds what lies 360 degrees west of it.
TEST(TerrainPolygons, LongEdgesTheWholeGlobeAndBoxesPastTheAntimeridianInLongitudeAndLatitude) {
    const DemRaster raster = model(10, 10, 10.0, [](int, int) { return 0.0; });
    const TerrainGraph graph = buildTerrainGraph(raster, 3);  // x 500005 ... 500095, y 3999905 ... 3999995
    ASSERT_EQ(graph.points.locations.size(), 16u);
    const std::unique_ptr<OGRCoordinateTransformation> toLonLat = utmToLonLat();
    // The latitude 20 m south of the top row, at the central meridian.
    double lon = 500000.0;
    double lat = 3999995.0 - 20.0;
    ASSERT_TRUE(toLonLat->Transform(1, &lon, &lat));
    const auto box = [](double west, double south, double east, double north) {
        char ring[400];
        std::snprintf(ring, sizeof ring,
                      "[[%.10f, %.10f], [%.10f, %.10f], [%.10f, %.10f], [%.10f, %.10f], [%.10f, %.10f]]", west, south,
                      east, south, east, north, west, north, west, south);
        return std::string(
                   "{\"type\": \"FeatureCollection\", \"features\": [{\"type\": \"Feature\", \"properties\": "
                   "{}, \"geometry\": {\"type\": \"Polygon\", \"coordinates\": [") +
               ring + "]}}]}";
    };
    ScratchDirectory dir;
    writeTextFile(dir.path / "south.geojson", box(7.0, lat - 1.0, 11.0, lat));
    writeTextFile(dir.path / "globe.geojson", box(-180.0, -90.0, 180.0, 90.0));
    writeTextFile(dir.path / "past.geojson", box(360.0 + 8.9, lat - 1.0, 360.0 + 9.1, lat + 1.0));
    const PolygonSet south = readPolygons((dir.path / "south.geojson").string(), graph.crsWkt);
    const std::vector<Point> expected = {{500005, 3999995}, {500035, 3999995}, {500065, 3999995}, {500095, 3999995}};
    EXPECT_EQ(candidateLocations(graph.points.locations, nullptr, &south), expected);
    const PolygonSet globe = readPolygons((dir.path / "globe.geojson").string(), graph.crsWkt);
    EXPECT_EQ(candidateLocations(graph.points.locations, &globe, nullptr), graph.points.locations);
    const PolygonSet past = readPolygons((dir.path / "past.geojson").string(), graph.crsWkt);
    EXPECT_EQ(candidateLocations(graph.points.locations, &past, nullptr), graph.points.locations);
}

TEST(TerrainPolygons, EvenOddRuleWithHolesAndSharedEdges) {
    PolygonSet set;
    // A 10 x 10 square with a 4 x 4 hole, and a square beside it sharing the edge x = 10.
    set.polygons.push_back({{0, 0, 10, 0, 10, 10, 0, 10}, {3, 3, 7, 3, 7, 7, 3, 7}});
    set.polygons.push_back({{10, 0, 20, 0, 20, 10, 10, 10}});
    EXPECT_TRUE(insidePolygons(set, 1, 1));
    EXPECT_FALSE(insidePolygons(set, 5, 5));  // in the hole
    EXPECT_TRUE(insidePolygons(set, 10, 5));  // on the shared edge: in one of them
    EXPECT_FALSE(insidePolygons(set, 21, 5));
    EXPECT_TRUE(insidePolygons(set, 0, 0));
    EXPECT_FALSE(insidePolygons(set, 20, 10));
}

TEST(TerrainWriter, DistancesKeepThreeDecimalsAndShortOnesStayAboveZero) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{12.3456, "12.346"}, {100.0, "100.000"}, {0.1, "0.100"}, {0.0123456, "0.0123456"}, {0.0, "0.000"}};
    for (const auto& c : cases) {
        std::string text;
        appendDistance(text, c.value);
        EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(graphCompressionFor("a.CSV.GZ"), GraphCompression::gzip);
    EXPECT_EQ(graphCompressionFor("a.csv.zst"), GraphCompression::zstd);
    EXPECT_EQ(graphCompressionFor("dir.csv/a.csv"), GraphCompression::none);
    EXPECT_FALSE(graphCompressionFor("a.csv.bz2"));
    // The coordinate system file takes the graph's ending (and a compression
    // ending with the one before it), where GDAL's CSV reader looks.
    const struct {
        const char* graph;
        const char* prj;
    } sidecars[] = {{"out/g.csv", "out/g.prj"},  {"out/g.csv.gz", "out/g.prj"},
                    {"g.CSV.ZST", "g.prj"},      {"v1.2/g", "v1.2/g.prj"},
                    {"g.gz", "g.prj"},           {"a.b.csv", "a.b.prj"},
                    {"dir/.csv", "dir/.csv.prj"}};
    for (const auto& c : sidecars) EXPECT_EQ(projectionSidecarPath(c.graph), c.prj) << c.graph;
    EXPECT_EQ(legacyProjectionSidecarPath("out/g.csv.gz"), "out/g.csv.gz.prj");
}

TEST(TerrainRelief, ASmallModelInMetresKeepsItsCellsAndExtent) {
    const auto heightAt = [](int column, int row) {
        return column >= 3 && column <= 4 && row == 2 ? std::nan("") : 100.0 + column - 2.0 * row;
    };
    MapRelief relief;
    const TerrainGraph graph = buildTerrainGraph(model(12, 8, 10.0, heightAt), 3, &relief);
    ASSERT_TRUE(reliefUsable(relief));
    EXPECT_EQ(relief.width, 12);
    EXPECT_EQ(relief.height, 8);
    EXPECT_DOUBLE_EQ(relief.minX, 500000.0);
    EXPECT_DOUBLE_EQ(relief.maxX, 500120.0);
    EXPECT_DOUBLE_EQ(relief.minY, 3999920.0);
    EXPECT_DOUBLE_EQ(relief.maxY, 4000000.0);
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 12; ++column) {
            const float h = relief.heights[static_cast<std::size_t>(row) * 12 + column];
            if (std::isnan(heightAt(column, row))) {
                EXPECT_TRUE(std::isnan(h)) << column << ", " << row;
            } else {
                EXPECT_FLOAT_EQ(h, static_cast<float>(heightAt(column, row))) << column << ", " << row;
            }
        }
    }
    // Without a place for it, none is made: trelk-graph's way.
    const TerrainGraph again = buildTerrainGraph(model(12, 8, 10.0, heightAt), 3);
    EXPECT_EQ(again.points.locations, graph.points.locations);
}

TEST(TerrainRelief, ALargeModelIsShrunkToTheLargestSideWithMeanHeights) {
    // 600 x 300 cells of 2 m on a plane rising 0.5 m per metre east and 0.25 m per metre north.
    const auto plane = [](int column, int row) { return 0.5 * (2 * column + 1) + 0.25 * (600 - 2 * row - 1); };
    const DemRaster raster = model(600, 300, 2.0, plane);
    MapRelief relief;
    buildTerrainGraph(raster, 50, &relief);
    ASSERT_TRUE(reliefUsable(relief));
    EXPECT_EQ(relief.width, largestReliefSide);
    EXPECT_EQ(relief.height, largestReliefSide / 2);
    EXPECT_DOUBLE_EQ(relief.minX, 500000.0);
    EXPECT_DOUBLE_EQ(relief.maxY, 4000000.0);
    EXPECT_NEAR(relief.maxX, 501200.0, 1e-6);
    EXPECT_GE(relief.maxY - relief.minY, 600.0);
    // Each cell's mean height is the plane's at the mean of its model cells'
    // centres, which lies within a model cell of the relief cell's centre.
    const double cell = (relief.maxX - relief.minX) / relief.width;
    for (int row = 0; row < relief.height; row += 17) {
        for (int column = 0; column < relief.width; column += 13) {
            const float h = relief.heights[static_cast<std::size_t>(row) * relief.width + column];
            ASSERT_FALSE(std::isnan(h)) << column << ", " << row;
            const double x = relief.minX + (column + 0.5) * cell - 500000.0;
            const double y = relief.maxY - (row + 0.5) * cell - 3999400.0;
            EXPECT_NEAR(h, 0.5 * x + 0.25 * y, 0.75 * 2.0) << column << ", " << row;
        }
    }
}

// A turned model on a grid of square cells as large as its own.
class TurnedModel : public ::testing::TestWithParam<int> {};

TEST_P(TurnedModel, LeavesNoHolesInsideItsRelief) {
    DemRaster raster;
    if (GetParam() == 0) {
        // 0.0005 degree cells near 9.2 E, 46.5 N, placed in UTM zone 32N.
        raster = model(
            40, 30, 1.0, [](int, int) { return 500.0; }, "EPSG:4326");
        raster.geoTransform = {9.2, 0.0005, 0.0, 46.5, 0.0, -0.0005};
    } else {
        // 10 m cells in UTM, the model's grid turned by 10 degrees.
        raster = model(40, 30, 10.0, [](int, int) { return 500.0; });
        const double c = 10 * std::cos(0.1745), s = 10 * std::sin(0.1745);
        raster.geoTransform = {500000.0, c, s, 4000000.0, s, -c};
    }
    MapRelief relief;
    const TerrainGraph graph = buildTerrainGraph(raster, 10, &relief);
    ASSERT_TRUE(reliefUsable(relief));
    std::int32_t minX = graph.points.locations.front().x, maxX = minX;
    std::int32_t minY = graph.points.locations.front().y, maxY = minY;
    for (const Point& p : graph.points.locations) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    EXPECT_LT(relief.minX, minX);
    EXPECT_GT(relief.maxX, maxX);
    EXPECT_LT(relief.minY, minY);
    EXPECT_GT(relief.maxY, maxY);
    // Inside the model's outline every cell holds 500 m: the corners of a
    // turned grid leave the relief's edges empty, nothing else.
    int inside = 0;
    for (int row = relief.height / 4; row < relief.height * 3 / 4; ++row) {
        for (int column = relief.width / 4; column < relief.width * 3 / 4; ++column) {
            ++inside;
            EXPECT_FLOAT_EQ(relief.heights[static_cast<std::size_t>(row) * relief.width + column], 500.0f)
                << column << ", " << row << " of " << relief.width << " x " << relief.height;
        }
    }
    EXPECT_GT(inside, 50);
}

INSTANTIATE_TEST_SUITE_P(TerrainRelief, TurnedModel, ::testing::Values(0, 1));

// The inset against the distances counted cell by cell: a point is within it
// when the nearest cell centre without data, or outside the model, lies less
// than inset plus half a cell away; here with cells of 10 x 20 m, holes, and
// several insets.
TEST(TerrainInset, MatchesTheDistancesToTheNearestCellWithoutDataCountedOneByOne) {
    const std::int32_t width = 23;
    const std::int32_t height = 17;
    DemRaster raster = model(width, height, 10.0, [](int column, int row) {
        const bool hole = (column == 11 && row == 8) || (column >= 3 && column <= 5 && row == 12);
        return hole ? std::nan("") : 100.0;
    });
    raster.geoTransform[5] = -20.0;  // rows 20 m apart
    const TerrainGraph graph = buildTerrainGraph(raster, 1);
    for (const double inset : {1.0, 5.0, 14.9, 15.0, 20.0, 31.0, 45.0}) {
        const std::vector<bool> within = withinInset(raster, graph.points, inset);
        ASSERT_EQ(within.size(), graph.points.cells.size());
        for (std::size_t i = 0; i < within.size(); ++i) {
            const int row = static_cast<int>(graph.points.cells[i] / width);
            const int column = static_cast<int>(graph.points.cells[i] % width);
            double nearest = std::numeric_limits<double>::infinity();
            for (int r = -1; r <= height; ++r) {
                for (int c = -1; c <= width; ++c) {
                    const bool outside = r < 0 || c < 0 || r >= height || c >= width;
                    if (!outside && raster.hasData[static_cast<std::size_t>(r * width + c)] != 0) continue;
                    nearest = std::min(nearest, std::hypot(10.0 * (c - column), 20.0 * (r - row)));
                }
            }
            EXPECT_EQ(within[i], nearest - 5.0 < inset) << "inset " << inset << ", cell " << column << ", " << row;
        }
    }
    EXPECT_EQ(outsideInset(raster, graph.points, 0.0).size(), graph.points.locations.size());
    EXPECT_THROW(outsideInset(raster, graph.points, 1000.0), TerrainError);
}
