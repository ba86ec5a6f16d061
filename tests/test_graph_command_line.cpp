// trelk-graph: its options, and whole runs of the program on small GeoTIFF models (files, compression,
// the .prj round trip, polygons, thread counts, and bad input refused with nothing written).
#include "driver/graph_command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "io/csv_reader.h"
#include "support/geotiff_model.h"
#include "support/lon_lat_rectangle.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

// A smooth test surface whose heights depend on the column and row alone, so repeated runs see the
// same model. At column 5, row 0 it gives 300 + 20 * sin(1.5), about 319.95. The row * 0.5 term
// tilts the ground along the rows, half a unit of height for each row.
double hilly(int column, int row) { return 300.0 + 20.0 * std::sin(column * 0.3) * std::cos(row * 0.2) + row * 0.5; }

// Runs the program with the scratch directory as its working directory. The tests therefore pass
// bare file names such as "site.tif", and the messages they compare hold those bare names instead
// of a path that changes from run to run.
ProgramRun runGraph(const fs::path& directory, const std::vector<std::string>& arguments) {
    return runProgram(TRELK_GRAPH_BINARY, arguments, directory, "");
}

// Directory iteration has no fixed order, so the names go into a set, and two listings compare
// equal whenever the same entries exist. The listing does not descend into subdirectories and
// holds names without contents: a file overwritten in place goes unnoticed here, and the tests
// that care read the file back as well.
std::set<std::string> filesIn(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
    return names;
}

// Collects the blocks handed to the callback into one vector, in the order they arrive. The tests
// index and compare rows by position, so this order must stay that of the file.
DistanceRows readRows(const fs::path& path) {
    DistanceRows rows;
    readGraphRows(path.string(), ReadOptions{}, [&rows](const DistanceRow* block, std::size_t count) {
        rows.insert(rows.end(), block, block + count);
    });
    return rows;
}

}  // namespace

TEST(GraphCommandLine, ReadsEveryOptionAndItsDefaults) {
    // The arguments mix the two ways of giving a value, "--step 8" and "--output=g.csv.zst", and
    // use the spelling --neighbors, while later tests use --neighbours; both fill the same field.
    GraphCommandLine line = parseGraphCommandLine(
        {"--dem", "d.tif", "--output=g.csv.zst", "--step", "8", "--neighbors=20", "--generators", "10:20:5",
         "--forbidden", "f.gpkg", "--allowed", "a.shp", "--boundary-output", "b.csv", "--threads", "2", "--quiet"});
    // The options mean something only when the action is run, so a failed parse ends the test here
    // and shows the parser's own error.
    ASSERT_EQ(line.action, GraphCommandAction::run) << line.error;
    EXPECT_EQ(line.options.demPath, "d.tif");
    EXPECT_EQ(line.options.outputPath, "g.csv.zst");
    EXPECT_EQ(line.options.step, 8);
    EXPECT_EQ(line.options.neighbours, 20);
    // The smallest count of 10:20:5 is the one to plan for, because K = floor((points -
    // generators) / generators) falls as the count grows: on 500 points 10 generators need 49
    // targets, 20 need 24.
    EXPECT_EQ(line.options.generators, 10);  // a range's smallest count
    EXPECT_EQ(line.options.forbiddenPath, "f.gpkg");
    EXPECT_EQ(line.options.allowedPath, "a.shp");
    EXPECT_EQ(line.options.boundaryOutputPath, "b.csv");
    EXPECT_EQ(line.options.threads, 2u);
    EXPECT_TRUE(line.options.quiet);
    // The ending of the output name is matched whatever its case, and --dem may come after
    // --output.
    line = parseGraphCommandLine({"--output", "G.CSV.GZ", "--dem", "d.asc"});
    ASSERT_EQ(line.action, GraphCommandAction::run) << line.error;
    EXPECT_EQ(line.options.step, 1);
    // Zero stands for "not given" in neighbours, generators and threads. It cannot be confused
    // with a user's value, since the parser demands at least 1, at least 2 and 1 to 256 for them.
    EXPECT_EQ(line.options.neighbours, 0);
    EXPECT_EQ(line.options.generators, 0);
    EXPECT_EQ(line.options.threads, 0u);
    EXPECT_FALSE(line.options.quiet);
    // A request for help wins over the unknown option before it and over the missing --output, so
    // a user with a wrong command line can still reach the usage text.
    EXPECT_EQ(parseGraphCommandLine({"--dem", "x", "--bogus", "--help"}).action, GraphCommandAction::help);
    EXPECT_EQ(parseGraphCommandLine({"--version"}).action, GraphCommandAction::version);
}

// Each row pairs a command line with the start of the message it must give. Among the edges: "2x"
// and "4x" are refused as a whole instead of being read as 2 and 4, "--dem --output" does not take
// the next option as a file name, and a range may not run downwards, as 9:4 does.
TEST(GraphCommandLine, UsageErrorsNameTheFirstProblem) {
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"--output", "g.csv"}, "the option --dem is required"},
        {{"--dem", "d.tif"}, "the option --output is required"},
        {{"--dem", "d.tif", "--output", "g.txt"}, "the value of --output must end in .csv, .csv.gz or .csv.zst"},
        {{"--dem", "d.tif", "--output", "g.csv", "--step", "0"}, "the value of --step must be at least 1: \"0\""},
        {{"--dem", "d.tif", "--output", "g.csv", "--step", "2x"}, "the value of --step is not a whole number"},
        {{"--dem", "d.tif", "--output", "g.csv", "--neighbours", "-3"}, "the value of --neighbours must be at least 1"},
        {{"--dem", "d.tif", "--output", "g.csv", "--generators", "1"}, "the value of --generators must be at least 2"},
        {{"--dem", "d.tif", "--output", "g.csv", "--generators", "9:4"},
         "the last count of --generators must not be below the first"},
        {{"--dem", "d.tif", "--output", "g.csv", "--generators", "4x"}, "the value of --generators is not a whole"},
        {{"--dem", "d.tif", "--output", "g.csv", "--threads", "257"}, "the value of --threads must be from 1 to 256"},
        {{"--dem", "d.tif", "--output", "g.csv", "--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"--dem", "d.tif", "--output", "g.csv", "extra"}, "unexpected argument \"extra\""},
        {{"--dem", "--output", "g.csv"}, "the option --dem needs a value"},
        {{"--dem", "a", "--dem", "b", "--output", "g.csv"}, "the option --dem is given more than once"},
        {{"--dem", "d.tif", "--output", "g.csv", "--quiet=yes"}, "the option --quiet takes no value"},
        {{"--dem", "d.tif", "--output", "g.csv", "--forbidden", "f.geojson"},
         "the option --forbidden needs --boundary-output"},
    };
    for (const auto& c : cases) {
        const GraphCommandLine line = parseGraphCommandLine(c.arguments);
        EXPECT_EQ(line.action, GraphCommandAction::error) << c.error;
        // rfind with position 0 can match at the very start and nowhere else, so this tests for a
        // prefix without searching the rest of the text. The expected text may stop before the end
        // of the message, as in "is not a whole".
        EXPECT_EQ(line.error.rfind(c.error, 0), 0u) << line.error;
    }
}

// The larger of --neighbours and K decides: 20 against 49 keeps 49, and 80 against 49 keeps 80.
// Without a generator count there is no K, so the neighbours stand as given and no explanation is
// due. The last row, with floor((4 - 2) / 2) = 1, covers the singular wording "nearest target".
TEST(GraphCommandLine, GeneratorsKeepTheNeighbourhoodSizeTheyNeedOrMore) {
    const struct {
        std::int32_t neighbours, generators;
        std::size_t points, kept;
        const char* why;
    } cases[] = {
        {0, 0, 500, 0, ""},
        {40, 0, 500, 40, ""},
        {0, 10, 500, 49,
         "keeping each point's 49 nearest targets: 10 generators on these 500 points need K = "
         "floor((500 - 10) / 10) = 49"},
        {20, 10, 500, 49,
         "keeping each point's 49 nearest targets: 10 generators on these 500 points need K = "
         "floor((500 - 10) / 10) = 49, more than --neighbours 20"},
        {49, 10, 500, 49,
         "keeping each point's 49 nearest targets: 10 generators on these 500 points need K = "
         "floor((500 - 10) / 10) = 49"},
        {80, 10, 500, 80,
         "keeping each point's 80 nearest targets (--neighbours 80); 10 generators on these 500 "
         "points need K = floor((500 - 10) / 10) = 49"},
        {0, 2, 4, 1,
         "keeping each point's nearest target: 2 generators on these 4 points need K = "
         "floor((4 - 2) / 2) = 1"},
    };
    for (const auto& c : cases) {
        GraphOptions options;
        options.neighbours = c.neighbours;
        options.generators = c.generators;
        // The text starts non-empty to show that keptTargets replaces it, also in the first two
        // cases, where the result must be an empty string. A function that left it untouched would
        // fail there.
        std::string why = "left over";
        EXPECT_EQ(keptTargets(options, c.points, why), c.kept) << c.why;
        EXPECT_EQ(why, c.why);
    }
}

// On 9 x 9 cells a step of 4 takes columns and rows 0, 4 and 8, which makes 9 points. Each reaches
// the 8 others, hence 72 rows. The three runs differ in nothing but the ending of the output name,
// which selects the compression.
TEST(GraphProgram, WritesTheGraphItsCoordinateSystemAndEveryCompression) {
    ScratchDirectory dir;
    writeModel(dir.path / "site.tif", 9, 9, hilly);
    std::vector<DistanceRows> read;
    for (const char* name : {"g.csv", "g.csv.gz", "g.csv.zst"}) {
        SCOPED_TRACE(name);
        const ProgramRun run = runGraph(dir.path, {"--dem", "site.tif", "--output", name, "--step", "4"});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_NE(run.out.find("9 points, 72 rows"), std::string::npos) << run.out;
        read.push_back(readRows(dir.path / name));
        // A wrong row count must stop the test here, because the comparisons further down index
        // the rows by position without checking again.
        ASSERT_EQ(read.back().size(), 72u);
        // The coordinate system beside the graph, g.prj for each, reads back as the model's own.
        OGRSpatialReference written;
        ASSERT_EQ(written.importFromWkt(readTextFile(dir.path / "g.prj").c_str()), OGRERR_NONE);
        OGRSpatialReference utm;
        utm.importFromEPSG(32632);
        EXPECT_TRUE(written.IsSame(&utm));
        EXPECT_FALSE(fs::exists(dir.path / (std::string(name) + ".prj")));
    }
    {
        // GDAL's CSV reader, as desktop GIS opens the graph, finds it there.
        const char* const open[] = {"X_POSSIBLE_NAMES=x1", "Y_POSSIBLE_NAMES=y1", nullptr};
        // The open options tell the CSV driver which columns hold the point coordinates, so that
        // the layer gets a geometry and with it a coordinate system.
        GDALDataset* csv = GDALDataset::Open((dir.path / "g.csv").c_str(), GDAL_OF_VECTOR, nullptr, open, nullptr);
        ASSERT_NE(csv, nullptr);
        // The reference belongs to the layer, so it has to be compared before GDALClose releases
        // the dataset.
        const OGRSpatialReference* seen = csv->GetLayer(0)->GetSpatialRef();
        OGRSpatialReference utm;
        utm.importFromEPSG(32632);
        EXPECT_TRUE(seen != nullptr && seen->IsSame(&utm));
        GDALClose(csv);
    }
    // The uncompressed graph at index 0 is the yardstick for the .gz and .zst ones. Exact equality
    // of the distances is right here: compression must not change a digit of the text that is read
    // back.
    for (std::size_t i = 1; i < read.size(); ++i) {
        for (std::size_t r = 0; r < read[0].size(); ++r) {
            EXPECT_EQ(read[i][r].from, read[0][r].from);
            EXPECT_EQ(read[i][r].to, read[0][r].to);
            EXPECT_EQ(read[i][r].qemDistance, read[0][r].qemDistance);
        }
    }
    const std::string text = readTextFile(dir.path / "g.csv");
    // The substring includes the line feed, so a carriage return before it, or a column added or
    // renamed, would fail the comparison.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "x1,y1,x2,y2,quasimetric_embedding_distance,linear_distance\n");
    // Points are cell centres: with the model's corner at 400000, 5170000 and 10 m cells, the
    // first cell gives 400005, 5169995. The next point lies 4 cells, or 40 m, to the east.
    EXPECT_EQ(read[0][0].from, (Point{400005, 5169995}));
    EXPECT_EQ(read[0][0].to, (Point{400045, 5169995}));
    EXPECT_DOUBLE_EQ(read[0][0].linearDistance, 40.0);
    // Each source's targets in point order (raster order), the source left out.
    EXPECT_EQ(read[0][7].to, (Point{400085, 5169915}));
    // Row 8 opens the second source, because the first one fills rows 0 to 7 with its 8 targets.
    EXPECT_EQ(read[0][8].from, (Point{400045, 5169995}));

    // A model in longitude and latitude gets the UTM zone of its centre.
    writeModel(dir.path / "lonlat.tif", 6, 5, hilly, 4326, 0.001, 9.2, 46.5);
    // The model starts at 9.2 degrees east and spans 6 x 0.001 degrees, so its centre is at 9.203.
    // That lies in zone floor((9.203 + 180) / 6) + 1 = 32, whose northern WGS 84 system is
    // EPSG:32632.
    const ProgramRun run = runGraph(dir.path, {"--dem", "lonlat.tif", "--output", "ll.csv", "--quiet"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "");
    OGRSpatialReference written;
    ASSERT_EQ(written.importFromWkt(readTextFile(dir.path / "ll.prj").c_str()), OGRERR_NONE);
    EXPECT_STREQ(written.GetAuthorityCode(nullptr), "32632");
    // The name earlier versions wrote, holding another system, is left alone and told about.
    writeTextFile(dir.path / "ll.csv.prj", "EPSG:4326\n");
    // The same command runs again over its own earlier output, which must succeed. --quiet
    // silences the report on standard output but not this warning, since the stale file would make
    // the graph unusable for the next program.
    const ProgramRun again = runGraph(dir.path, {"--dem", "lonlat.tif", "--output", "ll.csv", "--quiet"});
    ASSERT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_EQ(again.err,
              "Warning: ll.csv.prj, the name earlier versions gave the graph's coordinate system file, holds another "
              "text than ll.prj; trelk refuses the graph's system until it is removed.\n");
    EXPECT_EQ(readTextFile(dir.path / "ll.csv.prj"), "EPSG:4326\n");
}

// Web Mercator stretches distances by 1 / cos(latitude), 46% at 46.7 N: a
// model in it is measured in the UTM zone of its centre instead, and gives
// the graph its twin in that zone gives, to the discretisation's error.
TEST(GraphProgram, AWebMercatorModelIsMeasuredInGroundMetresAsItsUtmTwinIs) {
    ScratchDirectory dir;
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    // Both systems are pinned to x first, y second, so the coordinate arrays below can be passed
    // to either transformation without swapping.
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference mercator;
    mercator.importFromEPSG(3857);
    mercator.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // The factory returns null when it cannot build a transformation, hence the assertion on both
    // pointers before they are used. The caller owns the result, so each goes into a unique_ptr.
    const std::unique_ptr<OGRCoordinateTransformation> toMercator(OGRCreateCoordinateTransformation(&utm, &mercator));
    const std::unique_ptr<OGRCoordinateTransformation> toUtm(OGRCreateCoordinateTransformation(&mercator, &utm));
    ASSERT_TRUE(toMercator && toUtm);
    // The ground's heights by UTM position; the models on the central meridian, where both grids point north.
    const double east = 500000.0, north = 5170000.0, cell = 10.0;
    const int side = 31;
    // The height is a function of the position in UTM metres and not of a cell index. Both models
    // can thus sample the same ground although their grids differ, and any difference between the
    // graphs comes from the grids and the measuring.
    const auto ground = [&](double x, double y) {
        return 300.0 + 15.0 * std::sin((x - east) / 40.0) * std::cos((y - north) / 55.0) + 0.1 * (y - north);
    };
    writeModel(
        dir.path / "utm.tif", side, side,
        [&](int column, int row) { return ground(east + (column + 0.5) * cell, north - (row + 0.5) * cell); }, 32632,
        cell, east, north);
    // The twin's corner where the UTM model's lies, its cells as large on the ground at its centre.
    double corner[2] = {east, north};
    // Two points one cell apart at the model's centre, laid out as Transform expects them: both x
    // values first, then both y values. With 31 cells of 10 m they are at 500155, 5169845 and
    // 500155, 5169855.
    double middle[4] = {east + side * cell / 2, east + side * cell / 2, north - side * cell / 2,
                        north - side * cell / 2 + cell};
    ASSERT_TRUE(toMercator->Transform(1, &corner[0], &corner[1]));
    ASSERT_TRUE(toMercator->Transform(2, middle, middle + 2));
    // The 10 m between the two points come out as roughly 14.6 units in Web Mercator at this
    // latitude. Cells of that size cover about 10 m of real ground, which gives the twin the same
    // resolution as the UTM model.
    const double mercatorCell = middle[3] - middle[2];
    EXPECT_GT(mercatorCell, 1.4 * cell);  // what the graph would be off by, measured in the model's own system
    writeModel(
        dir.path / "mercator.tif", side, side,
        [&](int column, int row) {
            // Goes from the cell to its centre in Web Mercator and from there back to UTM, where
            // the ground is defined.
            double x = corner[0] + (column + 0.5) * mercatorCell;
            double y = corner[1] - (row + 0.5) * mercatorCell;
            // An ASSERT macro returns without a value and would not compile in a lambda that
            // returns a height, so a failed transformation is recorded with EXPECT.
            EXPECT_TRUE(toUtm->Transform(1, &x, &y));
            return ground(x, y);
        },
        3857, mercatorCell, corner[0], corner[1]);

    // A step of 10 on 31 cells takes indices 0, 10, 20 and 30 in both directions: 16 points, and
    // 16 x 15 rows when each reaches the 15 others.
    ProgramRun run = runGraph(dir.path, {"--dem", "utm.tif", "--output", "utm.csv", "--step", "10"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out.find("UTM zone of the model"), std::string::npos) << run.out;  // its own system is kept
    run = runGraph(dir.path, {"--dem", "mercator.tif", "--output", "mercator.csv", "--step", "10"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("; coordinate system WGS 84 / UTM zone 32N (EPSG:32632) (the UTM zone of the model, in "
                           "true ground metres, in place of its own WGS 84 / Pseudo-Mercator (EPSG:3857), whose "
                           "scale is up to 46% off over the model) in mercator.prj"),
              std::string::npos)
        << run.out;
    OGRSpatialReference written;
    ASSERT_EQ(written.importFromWkt(readTextFile(dir.path / "mercator.prj").c_str()), OGRERR_NONE);
    EXPECT_TRUE(written.IsSame(&utm));

    const DistanceRows expected = readRows(dir.path / "utm.csv");
    const DistanceRows twin = readRows(dir.path / "mercator.csv");
    ASSERT_EQ(twin.size(), expected.size());
    ASSERT_EQ(expected.size(), 16u * 15u);
    // Each twin point is the UTM point it stands for, to a metre or two.
    const auto nearestPoint = [&expected](const Point& p) {
        Point best = expected[0].from;
        for (const DistanceRow& row : expected) {
            if (std::hypot(row.from.x - p.x, row.from.y - p.y) < std::hypot(best.x - p.x, best.y - p.y))
                best = row.from;
        }
        EXPECT_LE(std::hypot(best.x - p.x, best.y - p.y), 2.0) << p.x << "," << p.y;
        return best;
    };
    for (std::size_t i = 0; i < twin.size(); ++i) {
        const Point from = nearestPoint(twin[i].from);
        const Point to = nearestPoint(twin[i].to);
        // Comparing coordinates exactly works because from and to were copied out of the expected
        // rows. Looking the pair up also keeps the test independent of the order of rows in the
        // two graphs.
        const auto match = std::find_if(expected.begin(), expected.end(),
                                        [&](const DistanceRow& row) { return row.from == from && row.to == to; });
        ASSERT_NE(match, expected.end());
        // The two grids sample the ground at slightly different places, so the distances are
        // compared as a ratio, within 1%, instead of as equal numbers.
        EXPECT_NEAR(twin[i].qemDistance / match->qemDistance, 1.0, 0.01) << i;
        // The points are rounded to whole metres, each in its own graph.
        EXPECT_NEAR(twin[i].linearDistance, match->linearDistance, 2.0) << i;
    }
}

TEST(GraphProgram, TheOutputIsTheSameForOneAndTwoThreadsAndNeighboursCutIt) {
    ScratchDirectory dir;
    // Column 12 is a wall without data from row 5 down, open in rows 0 to 4, so that paths between
    // the two halves must bend around its end. With a step of 3 the grid has 11 x 9 = 99 points,
    // of which the 7 on the wall drop out. The extra sine term roughens the ground.
    writeModel(dir.path / "site.tif", 31, 27, [](int column, int row) {
        return column == 12 && row > 4 ? std::nan("") : hilly(column, row) + 3.0 * std::sin(column * row * 0.7);
    });
    const std::vector<std::string> site = {"--dem", "site.tif", "--step", "3"};
    // Takes its argument by value and puts the shared options in front, so the common list stays
    // unchanged between the runs.
    const auto with = [&site](std::vector<std::string> more) {
        more.insert(more.begin(), site.begin(), site.end());
        return more;
    };
    ASSERT_EQ(runGraph(dir.path, with({"--output", "one.csv", "--threads", "1"})).exitStatus, 0);
    ASSERT_EQ(runGraph(dir.path, with({"--output", "two.csv", "--threads", "2"})).exitStatus, 0);
    const std::string one = readTextFile(dir.path / "one.csv");
    // Guards the comparison that follows: two empty or nearly empty files would also be equal. The
    // graphs must then match byte for byte, so neither the order of rows nor the last digit of a
    // distance may depend on the number of threads.
    EXPECT_GT(one.size(), 100000u);
    EXPECT_EQ(one, readTextFile(dir.path / "two.csv"));

    ASSERT_EQ(runGraph(dir.path, with({"--output", "k.csv", "--neighbours", "6"})).exitStatus, 0);
    const DistanceRows nearest = readRows(dir.path / "k.csv");
    const DistanceRows all = readRows(dir.path / "one.csv");
    std::size_t sources = 0;
    // The rows of a source stand together, so a source begins at the first row and wherever from
    // differs from the row before. The condition adds 1 in those places and 0 elsewhere.
    for (std::size_t i = 0; i < all.size(); ++i) sources += i == 0 || !(all[i].from == all[i - 1].from);
    EXPECT_EQ(nearest.size(), sources * 6);
}

TEST(GraphProgram, PolygonsChooseWhereSensorsMayStandAndKeepEveryPointInTheGraph) {
    ScratchDirectory dir;
    writeModel(dir.path / "site.tif", 10, 10, hilly);
    // Allowed: the western half; forbidden: the top row of points; both in longitude and latitude.
    writeTextFile(dir.path / "allowed.geojson", lonLatRectangle(399990, 5169900, 400050, 5170010));
    writeTextFile(dir.path / "forbidden.geojson", lonLatRectangle(399990, 5169980, 400100, 5170010));
    // The step of 3 puts points at x = 400005, 400035, 400065 and 400095 and at y = 5169995,
    // 5169965, 5169935 and 5169905. The allowed rectangle ends at x = 400050 and keeps the first
    // two columns; the forbidden one starts at y = 5169980 and removes the top row. That leaves 2
    // x 3 = 6 candidates.
    const ProgramRun run =
        runGraph(dir.path, {"--dem", "site.tif", "--output", "g.csv", "--step", "3", "--allowed", "allowed.geojson",
                            "--forbidden", "forbidden.geojson", "--boundary-output", "where.csv"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(readTextFile(dir.path / "where.csv"),
              "x,y\n400005,5169965\n400035,5169965\n400005,5169935\n400035,5169935\n400005,5169905\n400035,5169905\n");
    // The file is also read with the reader's default options, which shows that the program's
    // output is valid input for the boundary reader.
    EXPECT_EQ(readBoundaryPoints((dir.path / "where.csv").string(), ReadOptions{}).size(), 6u);
    EXPECT_EQ(readRows(dir.path / "g.csv").size(), 16u * 15u);  // forbidden points stay in the graph
}

// The cases range from the command line, through files that cannot be read, to models that leave
// too few usable points. They share one contract: exit status 2, a message that names the culprit,
// nothing on standard output and no new file.
TEST(GraphProgram, BadInputIsRefusedByNameWithNothingWritten) {
    ScratchDirectory dir;
    writeModel(dir.path / "site.tif", 10, 10, hilly);
    writeModel(dir.path / "nocrs.tif", 10, 10, hilly, 0);
    // Data stands in column 1 alone, while a step of 2 visits columns 0 and 2. The model thus
    // holds heights but offers no point. The next model does the same with infinite heights, which
    // must count as cells without data.
    writeModel(dir.path / "holes.tif", 4, 4, [](int column, int) { return column == 1 ? 1.0 : std::nan(""); });
    writeModel(dir.path / "infinite.tif", 4, 4,
               [](int column, int) { return column == 1 ? 1.0 : std::numeric_limits<double>::infinity(); });
    // Five cells holding data, each further from the others than a move reaches.
    writeModel(dir.path / "islands.tif", 7, 7, [](int column, int row) {
        return (column % 6 == 0 && row % 6 == 0) || (column == 3 && row == 3) ? 1.0 : std::nan("");
    });
    writeTextFile(dir.path / "text.tif", "not a raster\n");
    writeTextFile(dir.path / "all.geojson", lonLatRectangle(399000, 5169000, 401000, 5171000));
    // The listing is taken after the last input for the table is written and before the first run,
    // so whatever appears later comes from the program.
    const std::set<std::string> before = filesIn(dir.path);
    // Both outputs are requested in each case of the table, so a refusal that came after one of
    // them had been written would show in the listing.
    const std::vector<std::string> out = {"--output", "g.csv", "--boundary-output", "b.csv"};
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"--dem", "missing.tif"}, "Error: cannot read the terrain model missing.tif: No such file or directory.\n"},
        {{"--dem", "text.tif"}, "Error: cannot read the terrain model text.tif: `text.tif' not recognized"},
        {{"--dem", "nocrs.tif"}, "Error: the terrain model nocrs.tif has no coordinate system"},
        {{"--dem", "site.tif", "--step", "10"}, "Error: --step 10 leaves 1 point holding data in site.tif"},
        {{"--dem", "holes.tif", "--step", "2"}, "Error: --step 2 leaves 0 points holding data in holes.tif"},
        {{"--dem", "infinite.tif", "--step", "2"}, "Error: --step 2 leaves 0 points holding data in infinite.tif"},
        {{"--dem", "site.tif", "--forbidden", "all.geojson"},
         "Error: the forbidden polygons of all.geojson cover every point of the graph"},
        {{"--dem", "site.tif", "--allowed", "missing.geojson"}, "Error: cannot read the polygons of missing.geojson"},
        {{"--dem", "site.tif", "--colour", "red"}, "Error: unknown option \"--colour\".\nUsage: trelk-graph"},
        {{"--dem", "site.tif", "--threads", "0"}, "Error: the value of --threads must be from 1 to 256"},
        {{"--dem", "site.tif", "--inset", "-3"},
         "Error: the value of --inset must be a distance in metres of at least 0: \"-3\""},
        {{"--dem", "site.tif", "--inset", "500"},
         "Error: --inset 500 leaves no point of site.tif where a sensor may "
         "stand: every point lies closer to the edge of its data"},
        {{"--dem", "islands.tif", "--quiet"},
         "Error: none of the 5 points of islands.tif reaches another: cells without data cut each off from the "
         "rest, so the graph would hold no row; a smaller --step, or a model with fewer cells without data, gives "
         "points that reach each other.\n"},
        {{"--dem", "site.tif", "--generators", "51"},
         "Error: 51 generators need at least 102 points (two each), but the terrain model gives 100 at step 1.\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), out.begin(), out.end());
        const ProgramRun run = runGraph(dir.path, arguments);
        EXPECT_EQ(run.exitStatus, 2) << c.error;
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
        // Comparing the whole directory instead of looking for g.csv also catches a side file or a
        // temporary file left behind.
        EXPECT_EQ(filesIn(dir.path), before) << c.error;
    }
    // An output that is an input, or in a directory that does not exist.
    ProgramRun run = runGraph(dir.path, {"--dem", "site.tif", "--output", "g.csv", "--boundary-output", "site.tif"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find("are the same file"), std::string::npos) << run.err;
    // Or a file a reader opens beside an input: the model's coordinate system, a shapefile's table.
    writeTextFile(dir.path / "site.prj", "kept\n");
    writeTextFile(dir.path / "zone.shp", "kept\n");
    writeTextFile(dir.path / "zone.dbf", "kept\n");
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } sides[] = {
        {{"--dem", "site.tif", "--output", "g.csv", "--boundary-output", "site.prj"},
         "Error: the boundary output \"site.prj\" and the terrain model's side file \"site.prj\" are the same file; "
         "the run would overwrite it.\n"},
        {{"--dem", "site.tif", "--forbidden", "zone.shp", "--output", "g.csv", "--boundary-output", "zone.dbf"},
         "Error: the boundary output \"zone.dbf\" and the forbidden polygons's side file \"zone.dbf\" are the same "
         "file; the run would overwrite it.\n"},
    };
    // The full message is compared here because it must name both roles of the file, the output
    // and the input it belongs to. Reading the files back matters since an overwritten file would
    // keep its name and pass a listing.
    for (const auto& c : sides) {
        run = runGraph(dir.path, c.arguments);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(readTextFile(dir.path / "site.prj"), "kept\n");
        EXPECT_EQ(readTextFile(dir.path / "zone.dbf"), "kept\n");
    }
    // These inputs were added after the listing was taken, so they have to go before the last
    // comparison with it.
    for (const char* file : {"site.prj", "zone.shp", "zone.dbf"}) fs::remove(dir.path / file);
    run = runGraph(dir.path, {"--dem", "site.tif", "--output", "nowhere/g.csv"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find("nowhere/g.csv\" does not exist"), std::string::npos) << run.err;
    EXPECT_EQ(filesIn(dir.path), before);
}

// site.prj is both the model's side file and the graph's (site.tif and
// site.csv): one that names the graph's system in any dialect is left as it
// is, so a second run with the same names works; another system stops the
// run before anything is written.
TEST(GraphProgram, AModelsPrjThatIsAlsoTheGraphsIsKeptOrTheRunStops) {
    ScratchDirectory dir;
    writeModel(dir.path / "site.tif", 6, 6, hilly);
    const std::vector<std::string> arguments = {"--dem", "site.tif", "--output", "site.csv", "--step", "2"};
    ProgramRun run = runGraph(dir.path, arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::string written = readTextFile(dir.path / "site.prj");
    // With the graph removed, its presence after the second run proves that this run wrote it and
    // did not stop early over the existing site.prj.
    fs::remove(dir.path / "site.csv");
    run = runGraph(dir.path, arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("in site.prj (kept as it was)"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(dir.path / "site.csv"));
    EXPECT_EQ(readTextFile(dir.path / "site.prj"), written);

    // Gives the same system in the ESRI dialect of WKT, whose text differs from what the program
    // writes. exportToWkt allocates the buffer, so the text is copied into a string before CPLFree
    // releases it.
    const auto esriText = [](int epsg) {
        OGRSpatialReference reference;
        reference.importFromEPSG(epsg);
        reference.morphToESRI();
        char* wkt = nullptr;
        reference.exportToWkt(&wkt);
        const std::string text = wkt;
        CPLFree(wkt);
        return text;
    };
    writeTextFile(dir.path / "site.prj", esriText(32632));
    run = runGraph(dir.path, arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The run must compare systems and not texts: the file names zone 32 in other words and has to
    // survive unchanged, not be rewritten in the program's own dialect.
    EXPECT_EQ(readTextFile(dir.path / "site.prj"), esriText(32632));

    // Zone 33 is a valid system but not the graph's. The old graph is deleted before the listing
    // is taken, so a site.csv written by the refused run would show up as a difference.
    writeTextFile(dir.path / "site.prj", esriText(32633));
    fs::remove(dir.path / "site.csv");
    const std::set<std::string> before = filesIn(dir.path);
    run = runGraph(dir.path, arguments);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err,
              "Error: the coordinate system file \"site.prj\" is also the terrain model's side file and does not "
              "hold the graph's system (WGS 84 / UTM zone 32N (EPSG:32632)); name the graph otherwise (--output) so "
              "that it is not overwritten.\n");
    EXPECT_EQ(filesIn(dir.path), before);
    EXPECT_EQ(readTextFile(dir.path / "site.prj"), esriText(32633));
}

TEST(GraphProgram, TheExampleModelBecomesAGraphThatTrelkPlacesSensorsOn) {
    ScratchDirectory dir;
    // The path starts at the source directory because the program runs in the scratch directory,
    // where a relative path to the example would not resolve.
    const std::string model = std::string(TRELK_SOURCE_DIR) + "/examples/hills_dem.tif";
    ProgramRun run = runGraph(dir.path, {"--dem", model, "--output", "site.csv.zst", "--step", "5", "--quiet",
                                         "--boundary-output", "where.csv"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // 20 x 16 points on the 100 x 80 cells, less the two in the lake.
    EXPECT_EQ(readBoundaryPoints((dir.path / "where.csv").string(), ReadOptions{}).size(), 318u);
    // Feeds the files just written to the second program, the graph compressed and the candidates
    // as plain CSV. This checks that the two programs agree on formats, coordinates and coordinate
    // system, which neither can show alone.
    run = runProgram(TRELK_BINARY, {"--generators", "4", "--graph", "site.csv.zst", "--boundary", "where.csv"},
                     dir.path, "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");                                        // no warning about the graph's rows or coordinates
    EXPECT_NE(run.out.find("(40"), std::string::npos) << run.out;  // UTM eastings of zone 32N, 400xxx
}

// Inputs that would make GDAL wait for ever or claim memory their bytes do not
// hold: refused before GDAL opens them, or from the header before the heights
// are read, and quickly (a run that waited would end the test by its timeout).
TEST(GraphProgram, PipesAndHeadersLargerThanTheirFilesAreRefusedBeforeAnyWork) {
    ScratchDirectory dir;
    writeModel(dir.path / "site.tif", 10, 10, hilly);
    // Opening a pipe for reading blocks until something opens it for writing, and here nothing
    // does. A program that opened it without looking at the file type first would hang.
    ASSERT_EQ(::mkfifo((dir.path / "fifo.tif").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir.path / "zone.geojson").c_str(), 0600), 0);
    // The .vrt is itself a regular file, so checking the named model is not enough: the pipe is
    // its source, found relative to the .vrt, and must be checked too.
    writeTextFile(
        dir.path / "v.vrt",
        "<VRTDataset rasterXSize=\"10\" rasterYSize=\"10\"><SRS>EPSG:32633</SRS>"
        "<GeoTransform>0, 2, 0, 0, 0, -2</GeoTransform><VRTRasterBand dataType=\"Float32\" band=\"1\">"
        "<SimpleSource><SourceFilename relativeToVRT=\"1\">fifo.tif</SourceFilename><SourceBand>1</SourceBand>"
        "</SimpleSource></VRTRasterBand></VRTDataset>\n");
    OGRSpatialReference utm;
    ASSERT_EQ(utm.importFromEPSG(32633), OGRERR_NONE);
    char* wkt = nullptr;
    utm.exportToWkt(&wkt);
    const std::string prj = wkt;
    CPLFree(wkt);
    // A header of 20,000 x 20,000 cells over three heights, and one too large to hold at all.
    const std::string grid = "ncols 20000\nnrows 20000\nxllcorner 0\nyllcorner 0\ncellsize 2\n1 2 3\n";
    writeTextFile(dir.path / "short.asc", grid);
    writeTextFile(dir.path / "short.prj", prj);
    std::string huge = grid;
    for (const char* field : {"ncols 20000", "nrows 20000"}) {
        // Keeps the first six characters of the field, "ncols " or "nrows ", and puts 1000000
        // after them. The result declares 10^12 cells; the 4656.6 GiB in the expected message are
        // five bytes for each.
        huge.replace(huge.find(field), std::string(field).size(), std::string(field, 6) + "1000000");
    }
    writeTextFile(dir.path / "huge.asc", huge);
    writeTextFile(dir.path / "huge.prj", prj);
    // A copy under another name gets its own .aux.xml pipe, so that site.tif stays readable for
    // the case where the polygons are the pipe.
    writeTextFile(dir.path / "side.tif", readTextFile(dir.path / "site.tif"));
    ASSERT_EQ(::mkfifo((dir.path / "side.tif.aux.xml").c_str(), 0600), 0);
    // 813 bytes found by the fuzzer: 12 x 1280 cells, but 65,529 bands
    // interleaved in one strip, which GDAL would read whole (4 GB) for band 1.
    const std::string fuzzed = readTextFile(std::string(TRELK_SOURCE_DIR) +
                                            "/tests/fuzz/corpus/fuzz_raster_reader/interleaved_blocks.tif.bin");
    // The expected block size follows from the header: 12 x 1280 cells x 65529 bands are about
    // 1.007 * 10^9 samples, and at four bytes each they take 3.7 GiB.
    writeTextFile(dir.path / "bands.tif", fuzzed.substr(1));  // its first byte picks the format for the fuzzer

    const std::vector<std::string> out = {"--output", "g.csv", "--boundary-output", "b.csv"};
    const struct {
        std::vector<std::string> arguments;
        // The status differs by cause: 2 for input that cannot be read as given, 1 for a model
        // that is refused because reading it would take too much memory.
        int exitStatus;
        std::string error;
    } cases[] = {
        {{"--dem", "fifo.tif"},
         2,
         "Error: cannot read the terrain model fifo.tif: it is not a regular file (a pipe or "
         "a device).\n"},
        {{"--dem", "v.vrt"},
         2,
         "Error: cannot read the terrain model v.vrt: the source fifo.tif that it names is not "
         "a regular file (a pipe or a device).\n"},
        {{"--dem", "side.tif"},
         2,
         "Error: cannot read the terrain model side.tif: the file side.tif.aux.xml beside it "
         "is not a regular file (a pipe or a device).\n"},
        {{"--dem", "site.tif", "--forbidden", "zone.geojson"},
         2,
         "Error: cannot read the polygons of zone.geojson: it is not a regular file (a pipe or a device).\n"},
        // The heights are read strip by strip: the file's end is found before its header's size is claimed.
        {{"--dem", "short.asc"}, 2, "Error: cannot read the heights of the terrain model short.asc: "},
        {{"--dem", "huge.asc"},
         1,
         "Error: the terrain model huge.asc (1000000 x 1000000 cells) needs about 4656.6 GiB "
         "to be read, more than the "},
        {{"--dem", "bands.tif"},
         1,
         "Error: the terrain model bands.tif (12 x 1280 cells) is stored in blocks of 3.7 GiB (its 65529 bands "
         "interleaved), which GDAL would read whole, more than reading its heights takes; its first band alone in "
         "tiles (gdal_translate -b 1 -co TILED=YES) helps.\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), out.begin(), out.end());
        const ProgramRun run = runGraph(dir.path, arguments);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        // Matches the start of the message, since two of the expected texts break off where the
        // wording goes on: after the colon for short.asc and after "more than the " for huge.asc.
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
        EXPECT_FALSE(fs::exists(dir.path / "g.csv"));
    }
}

// A graph made for a count serves it without the refusal of short
// neighbourhoods; one that keeps too few targets per point is refused.
TEST(GraphProgram, AGraphMadeForACountIsLongEnoughForIt) {
    ScratchDirectory dir;
    const std::string model = std::string(TRELK_SOURCE_DIR) + "/examples/hills_dem.tif";
    const std::vector<std::string> site = {"--dem", model, "--step", "5"};
    // Runs the program on the example model with the shared options in front; the caller adds the
    // output and whatever decides how many targets are kept.
    const auto graphWith = [&](std::vector<std::string> more) {
        more.insert(more.begin(), site.begin(), site.end());
        return runGraph(dir.path, more);
    };
    // 318 points: 10 generators need K = floor(308 / 10) = 30.
    ProgramRun run = graphWith({"--output", "for10.csv", "--generators", "10:14"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The explanation goes to standard error, not to the report on standard output. Without
    // --quiet other lines may follow it, so the beginning alone is compared.
    EXPECT_EQ(run.err.rfind("trelk-graph: keeping each point's 30 nearest targets: 10 generators on these 318 points "
                            "need K = floor((318 - 10) / 10) = 30.\n",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(readRows(dir.path / "for10.csv").size(), 318u * 30u);
    run = graphWith({"--output", "five.csv", "--neighbours", "5", "--quiet"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // The counts are 10, 12 and 14, which need K = 30, 25 and 21 on 318 points. A graph kept for
    // the smallest count therefore serves the whole range, and the empty error output shows that
    // no count drew a complaint.
    run = runProgram(TRELK_BINARY, {"--generators", "10:14:2", "--graph", "for10.csv", "--output-dir", "runs"},
                     dir.path, "");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Five rows a source fall short of the 30 that 10 generators need. The run has to stop before
    // any result is written, and its message has to say which trelk-graph options would make a
    // long enough graph.
    run =
        runProgram(TRELK_BINARY, {"--generators", "10", "--graph", "five.csv", "--output-dir", "short"}, dir.path, "");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err.rfind("Error: 318 of the 318 source points hold fewer rows than the neighbourhood size K = 30 "
                            "that 10 generators need; the fewest rows a source point holds is 5.",
                            0),
              0u)
        << run.err;
    EXPECT_NE(run.err.find("trelk-graph --generators 10 (or --neighbours 30)"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.path / "short" / "results.txt"));
}

// An inset keeps sensors off the model's outer cells; their points stay in the graph.
TEST(GraphProgram, AnInsetLeavesTheOuterRingOutOfTheCandidatesOnly) {
    ScratchDirectory dir;
    writeModel(dir.path / "site.tif", 8, 6, hilly);  // 10 m cells
    // No step is given, so the 8 x 6 cells yield 48 points. This run without an inset is the
    // reference for both the candidates and the graph.
    const ProgramRun plain =
        runGraph(dir.path, {"--dem", "site.tif", "--output", "a.csv", "--boundary-output", "a.txt"});
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    const ProgramRun inset = runGraph(
        dir.path, {"--dem", "site.tif", "--output", "b.csv", "--inset", "5", "--boundary-output", "b.txt", "--quiet"});
    ASSERT_EQ(inset.exitStatus, 0) << inset.err;
    EXPECT_EQ(readBoundaryPoints((dir.path / "a.txt").string(), ReadOptions{}).size(), 48u);
    // The outer ring's centres lie exactly 5 m from the edge, so an inset of 5 m keeps them and one of 6 m does not.
    EXPECT_EQ(readBoundaryPoints((dir.path / "b.txt").string(), ReadOptions{}).size(), 48u);
    const ProgramRun six = runGraph(
        dir.path, {"--dem", "site.tif", "--output", "c.csv", "--inset", "6", "--boundary-output", "c.txt", "--quiet"});
    ASSERT_EQ(six.exitStatus, 0) << six.err;
    // Dropping one ring from 8 x 6 points leaves 6 x 4 = 24 candidates.
    EXPECT_EQ(readBoundaryPoints((dir.path / "c.txt").string(), ReadOptions{}).size(), 6u * 4u);
    // The graph must equal the one made without an inset byte for byte, so points too close to the
    // edge still serve as sources and targets.
    EXPECT_EQ(readTextFile(dir.path / "c.csv"), readTextFile(dir.path / "a.csv"));
}
