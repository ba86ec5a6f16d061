// The fast candidate queue and search against the literal hash-set implementation:
// the same console bytes, the same records (bit for bit) and the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <sstream>

#include "driver/run_stages.h"
#include "io/matrix_writer.h"
#include "prep/adjacency.h"
#include "prep/candidate_pairs.h"
#include "prep/coverage.h"
#include "search/placement_search.h"
#include "support/engine_comparison.h"
#include "support/literal_engine.h"
#include "support/literal_prep.h"
#include "support/random_graph.h"
#include "support/run_program.h"

namespace {

// Returns the number of records the search made, so callers can check that
// their cases reach the interesting paths.
std::size_t compareEngines(const RandomGraphCase& c, std::uint64_t tableBudget, const std::string& context) {
    const EngineRuns runs = runBothEngines(c.rows, c.boundaryGiven, c.boundary, c.generatorCount, tableBudget);
    EXPECT_EQ(runs.fastConsole, runs.literalConsole) << context;
    EXPECT_EQ(firstDifference(runs), "") << context;
    return runs.literal.placementHistory.size();
}

std::string bits(double value) { return std::to_string(std::bit_cast<std::uint64_t>(value)); }

std::string pointText(const Point& p) { return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")"; }

// Everything the later stages see of the preparation, in iteration order:
// the ranking (bitwise means), the coverage map's keys and each set's points,
// and both distances between every two points of the graph.
std::string literalPreparation(const DistanceRows& rows, std::int32_t generatorCount, const PointList& points) {
    literal::AdjacencyMap adjacency = literal::buildAdjacencyMap(rows);
    std::string text;
    for (const RankedPoint& r : literal::rankPoints(adjacency))
        text += pointText(r.point) + bits(r.meanQemDistance) + " ";
    text += "\n";
    for (const auto& [key, set] : literal::buildCoverageMap(adjacency, generatorCount)) {
        text += pointText(key) + ":";
        for (const Point& p : set) text += pointText(p);
        text += " ";
    }
    text += "\n";
    for (const Point& a : points) {
        for (const Point& b : points) {
            text += bits(literal::matrixCell(adjacency, a, b, true)) + "," +
                    bits(literal::matrixCell(adjacency, a, b, false)) + " ";
        }
    }
    return text;
}

std::string compactPreparation(const std::string& graphPath, std::size_t blockSize, unsigned threads,
                               std::int32_t generatorCount, const PointList& points) {
    AdjacencyMap adjacency = readAdjacencyMap(graphPath, threads, nullptr, blockSize);
    std::string text;
    for (const RankedPoint& r : rankPoints(adjacency)) text += pointText(r.point) + bits(r.meanQemDistance) + " ";
    text += "\n";
    for (const auto& [key, set] : buildCoverageMap(adjacency, generatorCount, threads)) {
        text += pointText(key) + ":";
        for (const Point& p : set) text += pointText(p);
        text += " ";
    }
    text += "\n";
    for (const Point& a : points) {
        for (const Point& b : points) {
            text += bits(matrixCell(adjacency, a, b, true)) + "," + bits(matrixCell(adjacency, a, b, false)) + " ";
        }
    }
    return text;
}

}  // namespace

// The compact index read straight from the file, on 1, 2 or 4 threads, against
// standard hash maps of full entries built from the rows: the same ranking,
// the same coverage sets in the same iteration order, the same distance for
// every pair of points. Rows come shuffled (sources interleaved) and grouped
// by source; lists of up to 120 entries with many equal distances take
// std::sort past its insertion-sort cutoff.
TEST(EngineDifferential, PreparationMatchesTheStraightforwardMaps) {
    std::mt19937_64 random(515);
    ScratchDirectory dir;
    for (int round = 0; round < 80; ++round) {
        RandomGraphCase c = makeRandomGraphCase(random, round % 4 == 0 ? 120 : 30);
        if (round % 2 == 1) {
            std::stable_sort(c.rows.begin(), c.rows.end(), [](const DistanceRow& a, const DistanceRow& b) {
                return packedPoint(a.from) < packedPoint(b.from);
            });
        }
        PointList points;
        for (const DistanceRow& row : c.rows) {
            for (const Point& p : {row.from, row.to}) {
                if (std::find(points.begin(), points.end(), p) == points.end()) points.push_back(p);
            }
        }
        const std::string path = (dir.path / "graph.csv").string();
        writeTextFile(path, graphFileText(c.rows));
        const std::string expected = literalPreparation(c.rows, c.generatorCount, points);
        for (const unsigned threads : {1u, 2u, 4u}) {
            EXPECT_EQ(compactPreparation(path, 97, threads, c.generatorCount, points), expected)
                << "round " << round << ", " << threads << " threads";
        }
        if (HasFailure()) return;
    }
}

TEST(EngineDifferential, RandomSmallGraphsGiveIdenticalConsoleAndRecords) {
    std::mt19937_64 random(20261215);
    int singleRecord = 0, manyRecords = 0, boundaryRuns = 0;
    for (int round = 0; round < 300; ++round) {
        const RandomGraphCase c = makeRandomGraphCase(random, 24);
        const std::size_t records = compareEngines(c, overlapTableBudgetBytes, "round " + std::to_string(round));
        if (HasFailure()) return;
        singleRecord += records == 1;
        manyRecords += records >= 4;
        boundaryRuns += c.boundaryGiven;
    }
    // The cases must reach the one-record end, several lowered thresholds and boundary mode.
    EXPECT_GT(singleRecord, 0);
    EXPECT_GT(manyRecords, 10);
    EXPECT_GT(boundaryRuns, 50);
}

TEST(EngineDifferential, CountsWithoutTheFullTableMatchToo) {
    std::mt19937_64 random(7);
    for (int round = 0; round < 60; ++round) {
        const RandomGraphCase c = makeRandomGraphCase(random, 20);
        compareEngines(c, 0, "round " + std::to_string(round));
        if (HasFailure()) return;
    }
}

TEST(EngineDifferential, LargerRankedGraphsCrossManyGrowthSteps) {
    std::mt19937_64 random(99);
    std::size_t largestQueue = 0;
    for (int round = 0; round < 6; ++round) {
        RandomGraphCase c = makeRandomGraphCase(random, 120);
        c.boundaryGiven = false;
        compareEngines(c, overlapTableBudgetBytes, "round " + std::to_string(round));
        if (HasFailure()) return;
        largestQueue = std::max(largestQueue, sourceCount(buildAdjacencyMap(c.rows)));
    }
    EXPECT_GE(largestQueue * largestQueue, 2500u);
}

TEST(EngineDifferential, WholeRunsWriteIdenticalFiles) {
    std::mt19937_64 random(4242);
    for (int round = 0; round < 40; ++round) {
        const RandomGraphCase c = makeRandomGraphCase(random, 16);
        ScratchDirectory inputs;
        writeTextFile(inputs.path / "graph.csv", graphFileText(c.rows));
        writeTextFile(inputs.path / "boundary.csv", boundaryFileText(c.boundary));
        RunRequest request;
        request.placement.generatorCount = c.generatorCount;
        request.graphPath = (inputs.path / "graph.csv").string();
        request.placement.boundaryGiven = c.boundaryGiven;
        request.placement.boundaryPath = (inputs.path / "boundary.csv").string();

        ScratchDirectory fastDir;
        ScratchDirectory slowDir;
        std::ostringstream fastOut, fastErr, slowOut, slowErr;
        request.outputDirectory = fastDir.path.string();
        request.placement.threads = 1 + static_cast<unsigned>(round % 4);
        const RunOutcome fast = runStages(request, fastOut, fastErr);
        request.outputDirectory = slowDir.path.string();
        request.placement.engine = literal::literalPlacementEngine;
        const RunOutcome slow = runStages(request, slowOut, slowErr);

        const std::string context = "round " + std::to_string(round);
        EXPECT_EQ(fast.exitStatus, slow.exitStatus) << context;
        EXPECT_EQ(fastErr.str(), slowErr.str()) << context;
        EXPECT_EQ(maskProcessingTime(fastOut.str()), maskProcessingTime(slowOut.str())) << context;
        EXPECT_EQ(maskProcessingTime(readTextFile(fastDir.path / "results.txt")),
                  maskProcessingTime(readTextFile(slowDir.path / "results.txt")))
            << context;
        EXPECT_EQ(readTextFile(fastDir.path / "config.ldm"), readTextFile(slowDir.path / "config.ldm")) << context;
        EXPECT_EQ(readTextFile(fastDir.path / "config.qem"), readTextFile(slowDir.path / "config.qem")) << context;
        EXPECT_FALSE(readTextFile(fastDir.path / "config.qem").empty()) << context;
        if (HasFailure()) return;
    }
}
