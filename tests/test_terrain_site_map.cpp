// The map of a site made from a terrain model: polygons clipped and carried into the graph's system, and whole
// runs of trelk-graph then trelk --map with the model's relief, a forbidden polygon and the candidate points.
#include "terrain/map_polygons.h"

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/geotiff_model.h"
#include "support/lon_lat_rectangle.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

// A model of width x height cells of 10 m in a UTM zone, gentle hills, top left corner at (originX, originY).
void writeHills(const fs::path& path, int width, int height, int epsg = 32632, double originX = 400000.0,
                double originY = 5170000.0) {
    writeModel(
        path, width, height,
        [](int column, int row) { return 300.0 + 20.0 * std::sin(column * 0.3) * std::cos(row * 0.2); }, epsg, 10.0,
        originX, originY);
}

std::string utmWkt() {
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    char* text = nullptr;
    utm.exportToWkt(&text);
    std::string wkt(text);
    CPLFree(text);
    return wkt;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

struct Dot {
    double x, y;
};

// The centres of the circles in the group of the given class.
std::vector<Dot> dotsOf(const std::string& svg, const std::string& group) {
    std::vector<Dot> dots;
    const std::size_t start = svg.find("<g class=\"" + group + "\"");
    if (start == std::string::npos) return dots;
    const std::size_t end = svg.find("</g>", start);
    for (std::size_t at = svg.find("<circle cx=\"", start); at < end; at = svg.find("<circle cx=\"", at + 1)) {
        const std::size_t cy = svg.find("cy=\"", at);
        dots.push_back({std::stod(svg.substr(at + 12)), std::stod(svg.substr(cy + 4))});
    }
    return dots;
}

// The box of the numbers of an SVG path's d (M x y L x y ... Z).
std::array<double, 4> pathBox(const std::string& d) {
    std::string numbers = d;
    for (char& c : numbers) c = (c == 'M' || c == 'L' || c == 'Z') ? ' ' : c;
    std::istringstream in(numbers);
    const double inf = std::numeric_limits<double>::infinity();
    std::array<double, 4> box{inf, inf, -inf, -inf};
    double x = 0, y = 0;
    while (in >> x >> y) box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    return box;
}

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TEST(SiteMap, RingsAreClippedToTheBox) {
    const std::array<double, 4> box{0, 0, 10, 10};
    const struct {
        const char* what;
        std::vector<double> ring;
        std::vector<double> clipped;
    } cases[] = {
        {"inside", {1, 1, 9, 1, 9, 9}, {1, 1, 9, 1, 9, 9}},
        {"outside", {20, 20, 30, 20, 30, 30}, {}},
        {"across the right edge", {5, 2, 15, 2, 15, 8, 5, 8}, {5, 2, 10, 2, 10, 8, 5, 8}},
        {"around the box", {-5, -5, 15, -5, 15, 15, -5, 15}, {0, 0, 10, 0, 10, 10, 0, 10}},
    };
    for (const auto& c : cases) {
        std::vector<double> got = clippedRing(c.ring, box);
        // The same ring may start at another vertex.
        if (!got.empty() && !c.clipped.empty()) {
            for (std::size_t i = 0; i + 1 < got.size(); i += 2) {
                if (got[i] == c.clipped[0] && got[i + 1] == c.clipped[1]) {
                    std::rotate(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(i), got.end());
                    break;
                }
            }
        }
        EXPECT_EQ(got, c.clipped) << c.what;
    }
}

TEST(SiteMap, PolygonsInLongitudeAndLatitudeAreDrawnInTheGraphsSystemWithinTheWindow) {
    ScratchDirectory dir;
    // A rectangle of the site, and one as large as Europe, both in longitude and latitude.
    writeTextFile(dir.path / "zone.geojson", lonLatRectangle(400100, 5169800, 400300, 5169950));
    writeTextFile(dir.path / "wide.geojson",
                  "{\"type\": \"FeatureCollection\", \"features\": [{\"type\": \"Feature\", \"properties\": {}, "
                  "\"geometry\": {\"type\": \"Polygon\", \"coordinates\": [[[-10, 35], [40, 35], [40, 70], [-10, "
                  "70], [-10, 35]]]}}]}");
    const std::array<double, 4> window{400000, 5169700, 400400, 5170000};
    const MapPolygons zone = polygonsOnMap(readPolygons((dir.path / "zone.geojson").string(), utmWkt()), window);
    ASSERT_EQ(zone.size(), 1u);
    ASSERT_EQ(zone[0].size(), 1u);
    for (std::size_t i = 0; i + 1 < zone[0][0].size(); i += 2) {
        const double x = zone[0][0][i], y = zone[0][0][i + 1];
        EXPECT_TRUE(std::abs(x - 400100) < 0.01 || std::abs(x - 400300) < 0.01 || (x > 400100 && x < 400300)) << x;
        EXPECT_TRUE(std::abs(y - 5169800) < 0.01 || std::abs(y - 5169950) < 0.01 || (y > 5169800 && y < 5169950)) << y;
    }
    // The continent is cut to what lies around the window, in metres of the zone.
    const MapPolygons wide = polygonsOnMap(readPolygons((dir.path / "wide.geojson").string(), utmWkt()), window);
    ASSERT_EQ(wide.size(), 1u);
    for (std::size_t i = 0; i + 1 < wide[0][0].size(); i += 2) {
        EXPECT_NEAR(wide[0][0][i], 400200, 400);
        EXPECT_NEAR(wide[0][0][i + 1], 5169850, 400);
    }
}

TEST(SiteMap, TheMapShowsTheModelsReliefTheForbiddenPolygonAndTheCandidatePoints) {
    ScratchDirectory dir;
    writeHills(dir.path / "site.tif", 12, 12);
    // Forbidden: a block in the middle of the site (points every 20 m from 400005, 5169995).
    writeTextFile(dir.path / "forbidden.geojson", lonLatRectangle(400030, 5169890, 400080, 5169960));
    const ProgramRun graph = runProgram(TRELK_GRAPH_BINARY,
                                        {"--dem", "site.tif", "--step", "2", "--output", "g.csv", "--forbidden",
                                         "forbidden.geojson", "--boundary-output", "where.csv", "--quiet"},
                                        dir.path, "");
    ASSERT_EQ(graph.exitStatus, 0) << graph.err;
    const std::size_t candidates = lineCount(readTextFile(dir.path / "where.csv")) - 1;
    ASSERT_EQ(candidates, 36u - 8u);  // two columns of four points are forbidden

    const ProgramRun run = runProgram(TRELK_BINARY,
                                      {"--generators", "3", "--graph", "g.csv", "--boundary", "where.csv", "--map",
                                       "map.svg", "--dem", "site.tif", "--forbidden", "forbidden.geojson", "--quiet"},
                                      dir.path, "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string svg = readTextFile(dir.path / "map.svg");
    // The legend names the forbidden polygon and the candidate points; the relief is shaded.
    EXPECT_EQ(countOf(svg, ">forbidden polygon (no sensor may stand inside)</text>"), 1u);
    EXPECT_EQ(countOf(svg, ">candidate point (a sensor may stand here)</text>"), 1u);
    EXPECT_EQ(countOf(svg, ">grid point where no sensor may stand</text>"), 1u);
    EXPECT_EQ(countOf(svg, "<image class=\"relief\""), 1u);
    EXPECT_EQ(countOf(svg, ">Shaded: the relief of the terrain model</text>"), 1u);
    // The boundary's points are the black dots, the eight forbidden ones the others, and those lie inside the
    // polygon's path, the candidates outside it.
    const std::vector<Dot> black = dotsOf(svg, "candidates");
    const std::vector<Dot> others = dotsOf(svg, "grid-points");
    EXPECT_EQ(black.size(), candidates);
    EXPECT_EQ(others.size(), 8u);
    const std::size_t path = svg.find("<path class=\"forbidden\" d=\"M");
    ASSERT_NE(path, std::string::npos);
    const std::size_t from = svg.find("d=\"", path) + 3;
    const std::array<double, 4> box = pathBox(svg.substr(from, svg.find('"', from) - from));
    const auto inside = [&box](const Dot& dot) {
        return dot.x > box[0] && dot.x < box[2] && dot.y > box[1] && dot.y < box[3];
    };
    for (const Dot& dot : others) EXPECT_TRUE(inside(dot)) << dot.x << " " << dot.y;
    for (const Dot& dot : black) EXPECT_FALSE(inside(dot)) << dot.x << " " << dot.y;

    // Without the site's files the map still tells the candidates apart, and draws neither polygon nor relief.
    const ProgramRun plain = runProgram(
        TRELK_BINARY,
        {"--generators", "3", "--graph", "g.csv", "--boundary", "where.csv", "--map", "plain.svg", "--quiet"}, dir.path,
        "");
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    const std::string plainSvg = readTextFile(dir.path / "plain.svg");
    EXPECT_EQ(countOf(plainSvg, "class=\"polygons\""), 0u);
    EXPECT_EQ(countOf(plainSvg, "<image"), 0u);
    EXPECT_EQ(dotsOf(plainSvg, "candidates").size(), candidates);
}

TEST(SiteMap, ASiteThatCannotBeDrawnStopsTheRunBeforeAnyFile) {
    ScratchDirectory dir;
    writeHills(dir.path / "site.tif", 12, 12);
    writeHills(dir.path / "elsewhere.tif", 12, 12, 32632, 500000.0, 5170000.0);
    writeHills(dir.path / "zone33.tif", 12, 12, 32633);
    writeTextFile(dir.path / "forbidden.geojson", lonLatRectangle(400030, 5169890, 400080, 5169960));
    ASSERT_EQ(runProgram(TRELK_GRAPH_BINARY, {"--dem", "site.tif", "--step", "2", "--output", "g.csv", "--quiet"},
                         dir.path, "")
                  .exitStatus,
              0);
    // The same graph without its coordinate system beside it.
    writeTextFile(dir.path / "bare.csv", readTextFile(dir.path / "g.csv"));
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"--graph", "bare.csv", "--forbidden", "forbidden.geojson"},
         "Error: the map's polygons need the graph's coordinate system, beside the graph as "},
        {{"--graph", "g.csv", "--forbidden", "missing.geojson"},
         "Error: the map's forbidden polygons cannot be drawn: cannot read the polygons of missing.geojson"},
        {{"--graph", "g.csv", "--allowed", "site.tif"},
         "Error: the map's allowed polygons cannot be drawn: cannot read the polygons of site.tif"},
        {{"--graph", "g.csv", "--dem", "elsewhere.tif"},
         "Error: the map's relief cannot be drawn: the terrain model \"elsewhere.tif\" does not hold the graph's "
         "point ("},
        {{"--graph", "g.csv", "--dem", "zone33.tif"},
         "Error: the map's relief cannot be drawn: the graph of the terrain model zone33.tif would be in WGS 84 / "
         "UTM zone 33N"},
        {{"--graph", "g.csv", "--dem", "missing.tif"},
         "Error: the map's relief cannot be drawn: cannot read the terrain model missing.tif"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--generators", "3",   "--map",  "map.svg",
                                              "--output-dir", "out", "--quiet"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = runProgram(TRELK_BINARY, arguments, dir.path, "");
        EXPECT_EQ(run.exitStatus, 2) << c.error;
        EXPECT_TRUE(run.err.starts_with(c.error)) << run.err;
        EXPECT_EQ(lineCount(run.err), 1u) << run.err;
        EXPECT_FALSE(fs::exists(dir.path / "map.svg")) << c.error;
        EXPECT_FALSE(fs::exists(dir.path / "out" / "results.txt")) << c.error;
    }
}
