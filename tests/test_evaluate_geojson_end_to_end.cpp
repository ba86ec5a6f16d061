// The command line scoring a given layout (--evaluate), the coverage figures, and the GeoJSON of a placement.
#include <gtest/gtest.h>

#include <ogr_spatialref.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string examples = std::string(TRELK_SOURCE_DIR) + "/examples/";

json readJson(const fs::path& path) { return json::parse(readTextFile(path)); }

}  // namespace

TEST(EvaluateRun, TheRunsOwnLayoutScoresItsOwnFiguresAndCoverage) {
    ScratchDirectory dir;
    ProgramRun run = runProgram(TRELK_BINARY,
                                {"--generators", "6", "--graph", examples + "hills.csv", "--boundary",
                                 examples + "hills_boundary.csv", "--json", "run.json", "--quiet"},
                                dir.path, "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const json searched = readJson(dir.path / "run.json");
    ASSERT_TRUE(searched["covered_points"].is_number());
    EXPECT_DOUBLE_EQ(searched["covered_fraction"].get<double>(),
                     searched["covered_points"].get<double>() / 100.0);  // the example has 100 points
    std::string layout = "x,y\n";
    for (const json& sensor : searched["locations"]) {
        layout += std::to_string(sensor["x"].get<int>()) + "," + std::to_string(sensor["y"].get<int>()) + "\n";
    }
    writeTextFile(dir.path / "layout.csv", layout);

    run = runProgram(TRELK_BINARY,
                     {"--evaluate", "layout.csv", "--graph", examples + "hills.csv", "--boundary",
                      examples + "hills_boundary.csv", "--json", "scored.json", "--output-dir", "scored", "--quiet"},
                     dir.path, "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const json scored = readJson(dir.path / "scored.json");
    for (const char* key : {"maximum_overlap", "mean_overlap", "covered_points", "locations", "neighbourhood_size"}) {
        EXPECT_EQ(scored[key], searched[key]) << key;
    }
    EXPECT_EQ(readTextFile(dir.path / "scored" / "config.qem"), readTextFile(dir.path / "config.qem"));

    // A layout stacked on one point and off the boundary is scored, with a warning for each.
    writeTextFile(dir.path / "stacked.csv", "x,y\n0,0\n0,0\n5,5\n");
    run = runProgram(TRELK_BINARY,
                     {"--evaluate", "stacked.csv", "--graph", examples + "hills.csv", "--boundary",
                      examples + "hills_boundary.csv", "--output-dir", "stacked", "--quiet"},
                     dir.path, "");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("Warning:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(5, 5)"), std::string::npos) << run.err;

    // Options that cannot go with it, and a count that does not match its lines.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--optimise"}, std::vector<std::string>{"--generators", "3:4"},
          std::vector<std::string>{"--generators", "5"}}) {
        std::vector<std::string> arguments = {"--evaluate",           "layout.csv",   "--graph",
                                              examples + "hills.csv", "--output-dir", "refused"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        run = runProgram(TRELK_BINARY, arguments, dir.path, "");
        EXPECT_EQ(run.exitStatus, 2) << extra[0] << run.err;
        EXPECT_FALSE(fs::exists(dir.path / "refused" / "results.txt")) << extra[0];
    }
}

TEST(GeoJsonRun, SensorsFromATerrainModelTransformBackToTheirMapCoordinates) {
    ScratchDirectory dir;
    ProgramRun run = runProgram(
        TRELK_GRAPH_BINARY, {"--dem", examples + "hills_dem.tif", "--output", "site.csv", "--step", "10", "--quiet"},
        dir.path, "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    ASSERT_TRUE(fs::exists(dir.path / "site.prj"));
    EXPECT_FALSE(fs::exists(dir.path / "site.csv.prj"));

    run = runProgram(TRELK_BINARY,
                     {"--generators", "4:5", "--graph", "site.csv", "--output-dir", "sweep", "--geojson",
                      "sensors.geojson", "--quiet"},
                     dir.path, "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    OGRSpatialReference utm;
    ASSERT_EQ(utm.importFromEPSG(32632), OGRERR_NONE);
    OGRSpatialReference wgs84;
    ASSERT_EQ(wgs84.importFromEPSG(4326), OGRERR_NONE);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const std::unique_ptr<OGRCoordinateTransformation> back(OGRCreateCoordinateTransformation(&wgs84, &utm));
    ASSERT_TRUE(back);
    for (const char* count : {"n4", "n5"}) {
        const json collection = readJson(dir.path / "sweep" / count / "sensors.geojson");
        EXPECT_EQ(collection["type"], "FeatureCollection");
        const std::string results = readTextFile(dir.path / "sweep" / count / "results.txt");
        for (const json& feature : collection["features"]) {
            double lon = feature["geometry"]["coordinates"][0].get<double>();
            double lat = feature["geometry"]["coordinates"][1].get<double>();
            ASSERT_TRUE(back->Transform(1, &lon, &lat));
            const int x = feature["properties"]["x"].get<int>();
            const int y = feature["properties"]["y"].get<int>();
            EXPECT_NEAR(lon, x, 0.5) << count;
            EXPECT_NEAR(lat, y, 0.5) << count;
            EXPECT_NE(results.find("(" + std::to_string(x) + ", " + std::to_string(y) + ")"), std::string::npos);
            EXPECT_GT(feature["properties"]["covered_points"].get<int>(), 0);
        }
    }

    // Without a coordinate system the GeoJSON is refused before the graph is read.
    writeTextFile(dir.path / "bare.csv", readTextFile(dir.path / "site.csv"));
    run = runProgram(TRELK_BINARY,
                     {"--generators", "4", "--graph", "bare.csv", "--output-dir", "bare", "--geojson", "s.geojson"},
                     dir.path, "");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find("--crs"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.path / "bare" / "results.txt"));
    run = runProgram(TRELK_BINARY,
                     {"--generators", "4", "--graph", "bare.csv", "--output-dir", "bare", "--geojson", "s.geojson",
                      "--crs", "EPSG:999999"},
                     dir.path, "");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_FALSE(fs::exists(dir.path / "s.geojson"));
}

// The plugin comes from beside the running executable, found through the
// executable itself: a program name that names something in the working
// directory, and a library planted there, change nothing; a plugin cut short
// is an error with a message, not a signal.
TEST(GeoJsonRun, ThePluginIsTheOneBesideTheExecutableAndAWholeOne) {
    ScratchDirectory dir;
    fs::create_directory(dir.path / "trelk");
    writeTextFile(dir.path / "trelk_geo.so", "planted\n");
    const std::vector<std::string> geojsonRun = {"--generators", "4",         "--graph", examples + "hills.csv",
                                                 "--geojson",    "s.geojson", "--crs",   "EPSG:32633",
                                                 "--quiet"};
    std::vector<std::string> arguments = {"-c", "exec -a trelk \"$0\" \"$@\"", TRELK_BINARY};
    arguments.insert(arguments.end(), geojsonRun.begin(), geojsonRun.end());
    const ProgramRun planted = runProgram("bash", arguments, dir.path, "");
    EXPECT_EQ(planted.exitStatus, 0) << planted.err;
    EXPECT_EQ(planted.err, "");
    EXPECT_EQ(readJson(dir.path / "s.geojson")["features"].size(), 4u);

    ScratchDirectory copy;
    fs::copy_file(TRELK_BINARY, copy.path / "trelk");
    const std::string plugin = readTextFile(fs::path(TRELK_BINARY).parent_path() / "trelk_geo.so");
    writeTextFile(copy.path / "trelk_geo.so", plugin.substr(0, plugin.size() / 2));
    const ProgramRun cut = runProgram((copy.path / "trelk").string(), geojsonRun, dir.path, "");
    EXPECT_EQ(cut.exitStatus, 2) << cut.err;
    EXPECT_EQ(cut.err, "Error: the GIS support (" + (copy.path / "trelk_geo.so").string() +
                           ") cannot be loaded: it is not a whole shared library for this machine (cut short, or of "
                           "another kind).\n");
}

// Map coordinates in metres under a geographic --crs would come out as
// longitudes and latitudes off the globe: refused once the graph is read,
// before the placement, with nothing written.
TEST(GeoJsonRun, AGeographicSystemOverCoordinatesInMetresIsRefused) {
    ScratchDirectory dir;
    std::string graph = "x1,y1,x2,y2,qem,linear\n";
    for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b) {
            if (a == b) continue;
            graph += std::to_string(400800 + 10 * a) + ",5169300," + std::to_string(400800 + 10 * b) + ",5169300," +
                     std::to_string(1 + std::abs(a - b)) + "," + std::to_string(10 * std::abs(a - b)) + "\n";
        }
    }
    writeTextFile(dir.path / "metres.csv", graph);
    const ProgramRun run = runProgram(
        TRELK_BINARY, {"--generators", "2", "--graph", "metres.csv", "--geojson", "s.geojson", "--crs", "EPSG:4326"},
        dir.path, "");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err,
              "Error: the GeoJSON file \"s.geojson\" cannot be made: the graph's point at (400800, 5169300) lies "
              "outside longitudes -180 to 180 and latitudes -90 to 90 in WGS 84 (EPSG:4326); the graph's coordinates "
              "are in another coordinate system.\n");
    EXPECT_FALSE(fs::exists(dir.path / "s.geojson"));
    EXPECT_FALSE(fs::exists(dir.path / "results.txt"));
    // The same graph in its own system is fine.
    const ProgramRun utm = runProgram(
        TRELK_BINARY, {"--generators", "2", "--graph", "metres.csv", "--geojson", "s.geojson", "--crs", "EPSG:32633"},
        dir.path, "");
    EXPECT_EQ(utm.exitStatus, 0) << utm.err;
    EXPECT_EQ(readJson(dir.path / "s.geojson")["features"].size(), 2u);
}
