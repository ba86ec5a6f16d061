// One placement on a loaded graph as plain values: the command line's files, many counts on one graph, stopping.
#include "run/placement_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "run/load_stage.h"
#include "run/run_failure.h"
#include "run/search_stage.h"
#include "support/random_graph.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

// Only the graph path has to be filled in: commandLine reads boundary when its flag is set, and
// keep reaches the program through the extra arguments. The paths may also point outside dir, as
// when a test uses the example hills.csv.
struct GraphOnDisk {
    ScratchDirectory dir;
    fs::path graph, boundary, keep;
};

// The context is built from default callbacks, so the test attaches neither a stop flag nor a
// progress function to the load.
LoadedGraph loadQuietly(const std::string& path) {
    RunContext context{RunCallbacks{}};
    return loadGraph(path, 0, context);
}

// Each call makes its own context, so calls running at the same moment share only the const graph.
// A RunStop thrown by the run passes straight through, and callers rely on that to examine refused
// counts.
PlacementRecord placeQuietly(const LoadedGraph& graph, const PlacementRequest& request) {
    RunContext context{RunCallbacks{}};
    return runPlacement(graph, request, context);
}

// results.txt, config.ldm and config.qem of a directory, the processing time masked.
std::string filesOf(const fs::path& dir) {
    // Two runs of the same placement take different times, so the unmasked text could never be
    // compared for equality. The separators keep the three texts apart, so a line that moved from
    // the end of one file to the start of the next still shows up as a difference.
    return maskProcessingTime(readTextFile(dir / "results.txt")) + "\n--\n" + readTextFile(dir / "config.ldm") +
           "\n--\n" + readTextFile(dir / "config.qem");
}

// The directory must exist before the call; both callers create it. EXPECT is used because ASSERT
// cannot return from a function with a result. The empty check protects front(), which is
// undefined on an empty vector.
std::string writtenFiles(const LoadedGraph& graph, const PlacementRecord& record, const fs::path& dir) {
    const WrittenFiles files = writePlacementFiles(graph, record, dir.string(), "");
    EXPECT_TRUE(files.complete()) << (files.lost.empty() ? "" : files.lost.front().heading);
    return filesOf(dir);
}

// The optional boundary comes after the fixed arguments and the caller's extra ones come last. The
// tests do not create outDir for the program, unlike the directory they hand to writtenFiles.
ProgramRun commandLine(const GraphOnDisk& disk, std::int32_t count, bool boundary, const fs::path& outDir,
                       const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments = {"--generators", std::to_string(count), "--graph", disk.graph.string(),
                                          "--output-dir", outDir.string(),       "--quiet"};
    if (boundary) arguments.insert(arguments.end(), {"--boundary", disk.boundary.string()});
    arguments.insert(arguments.end(), more.begin(), more.end());
    return runProgram(TRELK_BINARY, arguments, disk.dir.path, "");
}

}  // namespace

TEST(PlacementRecord, EveryCountOnOneLoadedGraphWritesTheCommandLinesFiles) {
    // A fixed seed starts the generator in the same state every time, so a failing case number can
    // be reproduced.
    std::mt19937_64 random(15);
    int compared = 0;
    for (int graphCase = 0; graphCase < 12; ++graphCase) {
        const RandomGraphCase c = makeRandomGraphCase(random, 14);
        GraphOnDisk disk;
        disk.graph = disk.dir.path / "graph.csv";
        disk.boundary = disk.dir.path / "boundary.csv";
        writeTextFile(disk.graph, graphFileText(c.rows));
        writeTextFile(disk.boundary, boundaryFileText(c.boundary));
        const LoadedGraph graph = loadQuietly(disk.graph.string());
        // Integer division: 11 ranked points give 5. With fewer than 4 ranked points the result is
        // at most 1, and the loop below does not run for that graph.
        const std::int32_t largest = static_cast<std::int32_t>(graph.rankedPoints.size() / 2);
        // Counts in falling order: an earlier, larger count must leave nothing behind.
        for (std::int32_t count = std::min(largest, 5); count >= 2; --count) {
            PlacementRequest request;
            request.generatorCount = count;
            request.boundaryGiven = c.boundaryGiven;
            request.boundaryPath = disk.boundary.string();
            request.refuseShortNeighbourhoods = true;  // as the command line does
            const fs::path mine = disk.dir.path / ("mine" + std::to_string(count));
            const fs::path theirs = disk.dir.path / ("cli" + std::to_string(count));
            fs::create_directories(mine);
            // The program runs first so that its exit status and error output are at hand
            // whichever way the in-process run ends.
            const ProgramRun cli = commandLine(disk, count, c.boundaryGiven, theirs);
            PlacementRecord record;
            try {
                record = placeQuietly(graph, request);
            } catch (const RunStop& stop) {
                // A refused count is compared too: the exception must carry the program's exit
                // status, and its message must appear in the program's error output. No files are
                // compared for it, and it does not add to the tally.
                EXPECT_EQ(cli.exitStatus, stop.exitStatus()) << stop.what();
                EXPECT_NE(cli.err.find(stop.what()), std::string::npos) << cli.err;
                continue;
            }
            ASSERT_EQ(cli.exitStatus, 0) << cli.err;
            EXPECT_EQ(writtenFiles(graph, record, mine), filesOf(theirs)) << "case " << graphCase << " N " << count;
            // Checked in one direction only: each warning in the record must be printed by the
            // program, even under --quiet. An extra warning from the program would not fail here.
            for (const std::string& warning : record.warnings) {
                EXPECT_NE(cli.err.find("Warning: " + warning), std::string::npos) << warning;
            }
            ++compared;
        }
    }
    // Guards against a test that passes because nearly every count was refused. The loops allow at
    // most 12 graphs times 4 counts (5 down to 2), or 48 comparisons.
    EXPECT_GT(compared, 10);
}

TEST(PlacementRecord, MatricesAndFiguresDescribeTheReportedPlacement) {
    ScratchDirectory dir;
    const fs::path hills = fs::path(TRELK_SOURCE_DIR) / "examples" / "hills.csv";
    const LoadedGraph graph = loadQuietly(hills.string());
    PlacementRequest request;
    request.generatorCount = 4;
    request.boundaryGiven = true;
    request.boundaryPath = (fs::path(TRELK_SOURCE_DIR) / "examples" / "hills_boundary.csv").string();
    const PlacementRecord record = placeQuietly(graph, request);
    const std::size_t n = 4;
    // These sizes are asserted, not just expected, because the indexing below would run past the
    // end of shorter vectors.
    ASSERT_EQ(record.report.locations.size(), n);
    ASSERT_EQ(record.overlapCounts.size(), n * n);
    EXPECT_EQ(record.sourcePoints, 100u);
    EXPECT_EQ(record.neighbourhoodSize, 24u);
    // Both figures are gathered from the entries above the diagonal, so each unordered pair counts
    // once: 3 + 2 + 1 = 6 pairs for four sensors.
    std::uint64_t largest = 0, sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The matrices are flat, row by row, with entry (i, j) at i * n + j. On the diagonal a
        // neighbourhood is compared with itself, so the count is its full size.
        EXPECT_EQ(record.overlapCounts[i * n + i], 24u);
        for (std::size_t j = i + 1; j < n; ++j) {
            EXPECT_EQ(record.overlapCounts[i * n + j], record.overlapCounts[j * n + i]);
            largest = std::max(largest, record.overlapCounts[i * n + j]);
            sum += record.overlapCounts[i * n + j];
        }
    }
    // Overlap is reported as a share of the neighbourhood size: 6 shared points out of 24 would be
    // 0.25.
    EXPECT_DOUBLE_EQ(record.report.maxOverlap, static_cast<double>(largest) / 24.0);
    // The sum is divided by 24 and then by the 6 pairs. The tolerance allows for rounding when the
    // mean is accumulated in another order.
    EXPECT_NEAR(record.report.meanOverlap, static_cast<double>(sum) / 24.0 / 6.0, 1e-12);
    // The README's run: (2, 0) to (4, 9) is 92.195 in config.ldm.
    EXPECT_EQ(record.report.locations[0], (Point{2, 0}));
    EXPECT_EQ(record.report.locations[1], (Point{4, 9}));
    EXPECT_DOUBLE_EQ(record.ldm[0 * n + 1], 92.195);
    EXPECT_DOUBLE_EQ(record.ldm[0], 0.0);
    EXPECT_GT(record.qem[1 * n + 0], 0.0);
    EXPECT_EQ(record.map.sensors, record.report.locations);
    EXPECT_EQ(record.map.gridPoints.size(), 100u);
    EXPECT_FALSE(record.optimisation);
}

// A file that cannot be written costs only itself: the others are written,
// and every loss is kept, in the order the files are written.
TEST(PlacementRecord, EveryFileIsTriedAndEachLostOneIsKept) {
    ScratchDirectory dir;
    const LoadedGraph graph = loadQuietly((fs::path(TRELK_SOURCE_DIR) / "examples" / "hills.csv").string());
    PlacementRequest request;
    request.generatorCount = 4;
    const PlacementRecord record = placeQuietly(graph, request);
    // A directory already holding the file's name makes opening it for writing fail, without
    // depending on permissions, which a privileged user would bypass.
    fs::create_directory(dir.path / "results.txt");
    fs::create_directory(dir.path / "config.qem");
    const std::string map = (dir.path / "map.svg").string();
    const WrittenFiles files = writePlacementFiles(graph, record, dir.path.string(), map);
    EXPECT_FALSE(files.complete());
    ASSERT_EQ(files.lost.size(), 2u);
    EXPECT_EQ(files.lost[0].heading, "Error opening file " + (dir.path / "results.txt").string());
    EXPECT_EQ(files.lost[1].heading, "Error opening file " + (dir.path / "config.qem").string());
    EXPECT_EQ(files.lost[1].reason, "is a directory");
    // The path of a lost file stays empty, while a written one carries its full path, so a caller
    // can tell from these fields which files exist.
    EXPECT_EQ(files.resultsFile, "");
    EXPECT_EQ(files.ldmFile, (dir.path / "config.ldm").string());
    EXPECT_EQ(files.qemFile, "");
    EXPECT_EQ(files.mapFile, map);
    EXPECT_TRUE(fs::is_regular_file(dir.path / "config.ldm"));
    EXPECT_TRUE(fs::is_regular_file(map));
}

TEST(PlacementRecord, OptimisedPlacementWithKeptLocationsMatchesTheCommandLine) {
    GraphOnDisk disk;
    disk.graph = fs::path(TRELK_SOURCE_DIR) / "examples" / "hills.csv";
    disk.keep = disk.dir.path / "keep.csv";
    // The same single point is given twice: as a file for the program and as keptPoints for the
    // in-process run. The 30 seconds must likewise agree on both sides.
    writeTextFile(disk.keep, "x,y\n5,5\n");
    const LoadedGraph graph = loadQuietly(disk.graph.string());
    PlacementRequest request;
    request.generatorCount = 5;
    request.optimise = true;
    request.optimiseSeconds = 30;
    request.keptPoints = PointList{{5, 5}};
    const PlacementRecord record = placeQuietly(graph, request);
    ASSERT_TRUE(record.optimisation);
    // The kept point takes the first place in the reported locations.
    EXPECT_EQ(record.report.locations[0], (Point{5, 5}));
    const ProgramRun cli =
        commandLine(disk, 5, false, disk.dir.path / "cli", {"--optimise=30", "--keep", disk.keep.string()});
    ASSERT_EQ(cli.exitStatus, 0) << cli.err;
    fs::create_directories(disk.dir.path / "mine");
    EXPECT_EQ(writtenFiles(graph, record, disk.dir.path / "mine"), filesOf(disk.dir.path / "cli"));
}

TEST(PlacementRecord, RunsOnOneGraphFromSeveralThreadsAtOnceGiveTheSingleRunsAnswers) {
    const fs::path hills = fs::path(TRELK_SOURCE_DIR) / "examples" / "hills.csv";
    const LoadedGraph graph = loadQuietly(hills.string());
    // together gets its full size up front, so the threads assign to separate existing elements
    // and nothing reallocates under them. Count c belongs at index c - 2 in both vectors.
    std::vector<PlacementRecord> alone, together(8);
    for (std::int32_t count = 2; count < 10; ++count) {
        PlacementRequest request;
        request.generatorCount = count;
        alone.push_back(placeQuietly(graph, request));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // The first thread takes counts 2, 4, 6, 8 and the second 3, 5, 7, 9, so no element has
        // two writers. t is captured by value because the loop variable changes and is gone while
        // the threads still run.
        threads.emplace_back([&, t] {
            for (std::int32_t count = 2 + t; count < 10; count += 2) {
                PlacementRequest request;
                request.generatorCount = count;
                request.threads = 1;
                together[static_cast<std::size_t>(count - 2)] = placeQuietly(graph, request);
            }
        });
    }
    // Both threads must finish before together is read, or the comparisons would race with the
    // writes.
    for (std::thread& thread : threads) thread.join();
    for (std::size_t k = 0; k < alone.size(); ++k) {
        EXPECT_EQ(together[k].report.locations, alone[k].report.locations) << k;
        // Exact equality on doubles is intended: neither a concurrent run nor the explicit
        // single-thread setting may alter even the last bit.
        EXPECT_EQ(together[k].report.maxOverlap, alone[k].report.maxOverlap) << k;
        EXPECT_EQ(together[k].overlapCounts, alone[k].overlapCounts) << k;
        EXPECT_EQ(together[k].ldm, alone[k].ldm) << k;
    }
}

TEST(PlacementRecord, AStopFlagEndsTheRunWithRunInterrupted) {
    const fs::path hills = fs::path(TRELK_SOURCE_DIR) / "examples" / "hills.csv";
    const LoadedGraph graph = loadQuietly(hills.string());
    // The first two entries are stage names at which the flag is raised; "before" matches no stage
    // and raises it ahead of the run.
    for (const char* stopIn : {"building the candidate pair queue", "searching for a placement", "before"}) {
        std::atomic<bool> stop{std::string(stopIn) == "before"};
        RunCallbacks callbacks;
        callbacks.stopRequested = &stop;
        std::vector<std::string> stages;
        // The flag is raised from inside the progress report, so the run has to notice it after
        // the stage has begun. Stages are matched by their text: if a stage were renamed, the flag
        // would stay down and the expected exception would not come.
        callbacks.onProgress = [&](RunStage stageNow, double, const char*) {
            const std::string stage = stageName(stageNow);
            stages.push_back(stage);
            if (std::string(stage) == stopIn) stop = true;
        };
        RunContext context{callbacks};
        PlacementRequest request;
        request.generatorCount = 4;
        // For "before", the count that follows can only hold if the list is empty, so such a run
        // must end without reporting a single stage.
        EXPECT_THROW(runPlacement(graph, request, context), RunInterrupted) << stopIn;
        // Nothing runs on once the flag is seen: the stopping stage reported once.
        EXPECT_EQ(std::count(stages.begin(), stages.end(), std::string(stopIn)), stages.empty() ? 0 : 1) << stopIn;
    }
}

TEST(PlacementRecord, CountsTheGraphCannotTakeStopAsTheCommandLineDoes) {
    const fs::path hills = fs::path(TRELK_SOURCE_DIR) / "examples" / "hills.csv";
    const LoadedGraph graph = loadQuietly(hills.string());
    // One lies below the smallest count used elsewhere, 2; the other is just above half of the
    // graph's 100 points.
    for (const std::int32_t count : {1, 51}) {
        PlacementRequest request;
        request.generatorCount = count;
        try {
            placeQuietly(graph, request);
            // Reached only when the run accepts the count, which would otherwise pass unnoticed.
            ADD_FAILURE() << count;
        } catch (const RunStop& stop) {
            EXPECT_EQ(stop.exitStatus(), exitInvalidInput);
            EXPECT_TRUE(stop.aboutTheCount());
        }
    }
}

// The search's cost told from the sizes: C (C - 1) pairs of 8N + K/2 units.
TEST(PlacementRecord, TheSearchIsLeftOutWhereItsEstimateExceedsTheOptimisersLimit) {
    // First row worked through: 100 * 99 = 9900 pairs, each 8 * 4 + 24 / 2 = 44 units, at 6.25e8
    // units a second. The odd sizes show that the half is kept: 8 * 40 + 249 / 2 = 444.5. A single
    // candidate forms no pair and costs nothing.
    const struct {
        std::uint64_t candidates;
        std::int32_t generators;
        std::uint64_t neighbourhoodSize;
        std::uint64_t pairs;
        double seconds;
    } costs[] = {
        {100, 4, 24, 9900, 9900.0 * 44 / 6.25e8},
        {10000, 40, 249, 99990000, 99990000.0 * 444.5 / 6.25e8},  // about 71 s: left out at the default 60 s
        {7000, 20, 349, 48993000, 48993000.0 * 334.5 / 6.25e8},   // about 26 s: run
        {1, 2, 0, 0, 0.0},
    };
    for (const auto& c : costs) {
        const SearchCost cost = estimateSearchCost(c.candidates, c.generators, c.neighbourhoodSize);
        EXPECT_EQ(cost.pairs, c.pairs);
        EXPECT_DOUBLE_EQ(cost.seconds, c.seconds);
        // The limit is inclusive: an estimate equal to it gives an empty reason, which means the
        // search runs.
        EXPECT_EQ(searchSkipReason(cost, c.seconds), "") << "at the limit the search runs";
        EXPECT_EQ(searchSkipReason(cost, 60.0).empty(), c.seconds <= 60.0);
    }

    // On the hills graph with a boundary: the queue's candidates are the
    // boundary's distinct points, and the optimiser places every sensor on one.
    const LoadedGraph graph = loadQuietly((fs::path(TRELK_SOURCE_DIR) / "examples" / "hills.csv").string());
    // Seven points, but (0, 3) appears twice, leaving six distinct candidates and 6 * 5 = 30
    // pairs, the number expected in the warning below. Counting the duplicate would give 42.
    const PointList boundary = {{0, 3}, {8, 3}, {6, 9}, {0, 1}, {4, 8}, {8, 7}, {0, 3}};
    PlacementRequest request;
    request.generatorCount = 3;
    request.optimise = true;
    request.boundaryGiven = true;
    request.boundaryPath = "boundary";
    request.boundaryPoints = boundary;
    // With a limit of zero any positive estimate exceeds it, so even this tiny search is left out.
    request.searchSkipSeconds = 0.0;
    const PlacementRecord skipped = placeQuietly(graph, request);
    ASSERT_TRUE(skipped.optimisation);
    EXPECT_FALSE(skipped.optimisation->searched());
    EXPECT_FALSE(skipped.optimisation->literalComparable);
    ASSERT_FALSE(skipped.warnings.empty());
    EXPECT_TRUE(skipped.warnings[0].starts_with("the search was not run: its queue of 30 candidate pairs"))
        << skipped.warnings[0];
    PointList placed = skipped.report.locations;
    ASSERT_EQ(placed.size(), 3u);
    for (const Point& p : placed) EXPECT_NE(std::find(boundary.begin(), boundary.end(), p), boundary.end());
    // Sorting by x and then y brings equal points together, so adjacent_find detects two sensors
    // on one point. The repeated boundary point makes that a real possibility.
    std::sort(placed.begin(), placed.end(),
              [](const Point& a, const Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    EXPECT_EQ(std::adjacent_find(placed.begin(), placed.end()), placed.end());

    // The override above the estimate: the search runs, as without it.
    request.searchSkipSeconds = 1e9;
    const PlacementRecord searched = placeQuietly(graph, request);
    ASSERT_TRUE(searched.optimisation);
    EXPECT_TRUE(searched.optimisation->searched());
    // Clearing the optional returns the request to the default limit; all else is unchanged, so
    // both runs must reach the same placements.
    request.searchSkipSeconds.reset();
    const PlacementRecord plain = placeQuietly(graph, request);
    EXPECT_EQ(plain.optimisation->literal.locations, searched.optimisation->literal.locations);
    EXPECT_EQ(plain.report.locations, searched.report.locations);
}
