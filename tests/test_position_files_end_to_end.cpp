// Sensor positions written for the field (--positions: GPX, GeoPackage, KML, Shapefile, GeoJSON, FlatGeobuf) and
// positions read from any vector file GDAL reads (--evaluate, --keep, --boundary), snapped to the graph's points.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The programs run inside a scratch directory, so the example is named from the source tree and
// not by a relative path.
const std::string examples = std::string(TRELK_SOURCE_DIR) + "/examples/";

// A graph of the example terrain model, in UTM zone 32N, with its .prj, and a
// placement of 5 on it whose locations are kept in the returned JSON.
json placedSite(const fs::path& dir) {
    // Leaves site.csv and site.prj in dir for the later runs of the calling test, which name the
    // graph relative to that directory.
    const ProgramRun graph =
        runProgram(TRELK_GRAPH_BINARY,
                   {"--dem", examples + "hills_dem.tif", "--output", "site.csv", "--step", "2", "--quiet"}, dir, "");
    // A fatal ASSERT works only in functions returning void, so a failed run is recorded here and
    // the function carries on to the parse.
    EXPECT_EQ(graph.exitStatus, 0) << graph.err;
    const ProgramRun run = runProgram(
        TRELK_BINARY, {"--generators", "5", "--graph", "site.csv", "--json", "placed.json", "--quiet"}, dir, "");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return json::parse(readTextFile(dir / "placed.json"));
}

// A GeoJSON of points in the graph's own system (named as GDAL reads it), one per line of xy.
std::string utmPoints(const std::vector<std::pair<double, double>>& xy) {
    // The crs member is needed because GeoJSON coordinates without one are taken as longitude and
    // latitude in degrees, and these are metres.
    std::string text =
        R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::32632"}},)"
        R"("features":[)";
    for (std::size_t i = 0; i < xy.size(); ++i) {
        // The comma goes before every feature but the first, since JSON allows none after the
        // last. std::to_string writes six decimals, enough to keep offsets such as 1.5.
        text += std::string(i ? "," : "") + R"({"type":"Feature","properties":{},"geometry":{"type":"Point",)" +
                R"("coordinates":[)" + std::to_string(xy[i].first) + "," + std::to_string(xy[i].second) + "]}}";
    }
    return text + "]}\n";
}

}  // namespace

// Each format goes through a full circle: place, write the positions, evaluate that file, compare
// with the first placement. The placement is computed anew for each format, so the test also
// relies on the same graph and count giving the same locations.
TEST(PositionFiles, EachFormatIsWrittenAndScoresBackAsTheSamePlacement) {
    ScratchDirectory dir;
    const json placed = placedSite(dir.path);
    struct Case {
        const char* file;
        std::vector<const char*> written;  // the files of the set
    };
    const std::vector<Case> cases = {{"s.gpx", {"s.gpx"}},         {"s.gpkg", {"s.gpkg"}},
                                     {"s.kml", {"s.kml"}},         {"s.shp", {"s.shp", "s.shx", "s.dbf", "s.prj"}},
                                     {"s.geojson", {"s.geojson"}}, {"s.fgb", {"s.fgb"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ProgramRun written = runProgram(
            TRELK_BINARY,
            {"--generators", "5", "--graph", "site.csv", "--positions", c.file, "--output-dir", "w", "--quiet"},
            dir.path, "");
        ASSERT_EQ(written.exitStatus, 0) << written.err;
        // The positions file is looked for in the working directory and not under "w":
        // --output-dir does not move it. A Shapefile counts as written only with all four of its
        // parts.
        for (const char* file : c.written) EXPECT_TRUE(fs::is_regular_file(dir.path / file)) << file;
        // Read back through GDAL, in its own system, the positions are the placement's points exactly.
        const ProgramRun scored = runProgram(
            TRELK_BINARY,
            {"--evaluate", c.file, "--graph", "site.csv", "--json", "scored.json", "--output-dir", "scored", "--quiet"},
            dir.path, "");
        ASSERT_EQ(scored.exitStatus, 0) << scored.err;
        // Equal locations alone would not prove an exact round trip, because snapping pulls a
        // slightly shifted position back onto its point. A move is reported as a warning even with
        // --quiet, so the empty error stream is what rules it out.
        EXPECT_EQ(scored.err, "") << "no position moved";
        const json again = json::parse(readTextFile(dir.path / "scored.json"));
        EXPECT_EQ(again["locations"], placed["locations"]);
        EXPECT_EQ(again["maximum_overlap"], placed["maximum_overlap"]);
    }
    // GPX waypoints carry the sensor ids as their names.
    const std::string gpx = readTextFile(dir.path / "s.gpx");
    EXPECT_NE(gpx.find("<wpt lat="), std::string::npos) << gpx;
    // The fifth of five sensors is looked for, which shows both the padding to three digits and
    // that the numbering runs to the end.
    EXPECT_NE(gpx.find("<name>005</name>"), std::string::npos) << gpx;
}

TEST(PositionFiles, PositionsOffTheGridSnapWithAWarningAndTooFarOnesAreRefused) {
    ScratchDirectory dir;
    const json placed = placedSite(dir.path);
    std::vector<std::pair<double, double>> jittered;
    for (const json& sensor : placed["locations"]) {
        // The shift has length sqrt(1.5² + 2.0²) = 2.5, the largest move the warning must name. It
        // is far below half the 20 m grid step, so each position's nearest point is still the one
        // it came from.
        jittered.emplace_back(sensor["x"].get<double>() + 1.5, sensor["y"].get<double>() - 2.0);
    }
    writeTextFile(dir.path / "jittered.geojson", utmPoints(jittered));
    ProgramRun run = runProgram(TRELK_BINARY,
                                {"--evaluate", "jittered.geojson", "--graph", "site.csv", "--json", "scored.json",
                                 "--output-dir", "scored", "--quiet"},
                                dir.path, "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // All five positions move equally far, so this also fixes which one the message names on a
    // tie: the first.
    EXPECT_EQ(run.err,
              "Warning: 5 positions of the evaluate file \"jittered.geojson\" moved to the graph's nearest points; the "
              "largest move: 2.5, point 1 to (" +
                  std::to_string(placed["locations"][0]["x"].get<int>()) + ", " +
                  std::to_string(placed["locations"][0]["y"].get<int>()) + ")\n");
    EXPECT_EQ(json::parse(readTextFile(dir.path / "scored.json"))["locations"], placed["locations"]);

    // Kept locations and a boundary from vector files take the same road.
    writeTextFile(dir.path / "keep.geojson", utmPoints({jittered[0]}));
    // --keep is refused without --optimise, hence the short optimiser run. The shifted positions
    // serve again, one as the kept location and all five as the boundary.
    run = runProgram(TRELK_BINARY,
                     {"--generators", "5", "--graph", "site.csv", "--optimise=5", "--keep", "keep.geojson",
                      "--boundary", "jittered.geojson", "--json", "kept.json", "--output-dir", "kept", "--quiet"},
                     dir.path, "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const json kept = json::parse(readTextFile(dir.path / "kept.json"));
    EXPECT_EQ(kept["locations"].size(), 5u);
    // The kept location is searched for in the whole list, so the test does not depend on where
    // the optimiser puts it. It must appear as the graph's point and not as the shifted position
    // in the file.
    EXPECT_NE(std::find(kept["locations"].begin(), kept["locations"].end(), placed["locations"][0]),
              kept["locations"].end());

    // Farther than one grid step (20 m here) from every point.
    writeTextFile(dir.path / "far.geojson", utmPoints({jittered[0], {300000.0, 5000000.0}}));
    // Point 1 is within reach and only point 2 is too far, so one bad position refuses the whole
    // file. The message counts points from 1.
    run = runProgram(TRELK_BINARY, {"--evaluate", "far.geojson", "--graph", "site.csv", "--output-dir", "far"},
                     dir.path, "");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(run.err.starts_with("Error: the evaluate file \"far.geojson\", point 2: (300000, 5000000) is "))
        << run.err;
    // The message is checked in two parts, which leaves the words between them open.
    EXPECT_NE(run.err.find("farther than one grid step (20)"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.path / "far" / "results.txt"));
}

TEST(PositionFiles, FilesThatHoldNoPointsAndUnknownEndingsAreRefusedBeforeAnyWork) {
    ScratchDirectory dir;
    // The returned placement is not needed here, only the graph and its .prj that the call leaves
    // in the directory.
    placedSite(dir.path);
    writeTextFile(dir.path / "area.geojson",
                  R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":)"
                  R"({"type":"LineString","coordinates":[[7.69,46.67],[7.70,46.67]]}}]}
)");
    // The first feature is a valid point, so the refusal must come from the second. Unlike the
    // file holding only a line, this one is answered with the layer and the number of the
    // offending feature, counted from 1.
    writeTextFile(dir.path / "mixed.geojson",
                  R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":)"
                  R"({"type":"Point","coordinates":[7.69,46.67]}},{"type":"Feature","properties":{},"geometry":)"
                  R"({"type":"LineString","coordinates":[[7.69,46.67],[7.70,46.67]]}}]}
)");
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--evaluate", "area.geojson"}, "Error: the evaluate file \"area.geojson\" holds no points.\n"},
        {{"--evaluate", "mixed.geojson"},
         "Error: the evaluate file \"mixed.geojson\", layer \"mixed\", feature 2 is a LINESTRING, not a point.\n"},
        {{"--generators", "5", "--positions", "s.txt"},
         "Error: the value of --positions must end in .gpx, .gpkg, .kml, .shp, .geojson or .fgb (the ending "
         "chooses the format): \"s.txt\".\n"},
    };
    for (const Case& c : cases) {
        // The case is const, so its arguments are copied before the options shared by all cases
        // are added.
        std::vector<std::string> arguments = c.arguments;
        for (const char* more : {"--graph", "site.csv", "--output-dir", "out", "--quiet"}) arguments.push_back(more);
        const ProgramRun run = runProgram(TRELK_BINARY, arguments, dir.path, "");
        EXPECT_EQ(run.exitStatus, 2) << c.error;
        // Only the start of the error is compared, so the program may write more after it.
        EXPECT_TRUE(run.err.starts_with(c.error)) << run.err;
        EXPECT_FALSE(fs::exists(dir.path / "out" / "results.txt")) << c.error;
    }
    // A Shapefile's .prj where the graph's coordinate system is read from,
    // though no file is there yet (the graph has its .prj under the older name).
    fs::copy_file(dir.path / "site.csv", dir.path / "old.csv");
    // With its .prj named old.csv.prj, the graph leaves old.prj free. The set of old.shp includes
    // an old.prj, the name a graph old.csv is also read with, just as site.csv goes with site.prj.
    // The clash must therefore be found from the names, not from an existing file.
    fs::copy_file(dir.path / "site.prj", dir.path / "old.csv.prj");
    const ProgramRun run = runProgram(
        TRELK_BINARY,
        {"--generators", "5", "--graph", "old.csv", "--positions", "old.shp", "--output-dir", "old", "--quiet"},
        dir.path, "");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err,
              "Error: the positions file \"old.shp\" would write \"old.prj\", where the graph's coordinate system is "
              "read from; name the positions file otherwise.\n");
    // Neither the .prj nor any results may exist, which shows that the refusal comes before the
    // first write.
    EXPECT_FALSE(fs::exists(dir.path / "old.prj"));
    EXPECT_FALSE(fs::exists(dir.path / "old" / "results.txt"));
}
