// Scoring given locations, the covered-point count, and a stop that ends the optimiser keeping its placement.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "run/load_stage.h"
#include "run/placement_record.h"
#include "run/run_failure.h"
#include "search/coverage_figures.h"

namespace fs = std::filesystem;

namespace {

const fs::path examples = fs::path(TRELK_SOURCE_DIR) / "examples";

LoadedGraph hills() {
    RunContext context{RunCallbacks{}};
    return loadGraph((examples / "hills.csv").string(), 1, context);
}

PlacementRecord place(const LoadedGraph& graph, const PlacementRequest& request) {
    RunContext context{RunCallbacks{}};
    return runPlacement(graph, request, context);
}

}  // namespace

TEST(CoverageFigures, CountsEveryPointOnceWhateverCoversIt) {
    CoverageMap coverage;
    coverage[{0, 0}] = {{0, 0}, {1, 0}, {2, 0}};
    coverage[{5, 0}] = {{2, 0}, {5, 0}};
    coverage[{9, 9}] = {};
    EXPECT_EQ(coveredPointCount(coverage, {{0, 0}, {5, 0}}), 4u);
    EXPECT_EQ(coveredPointCount(coverage, {{5, 0}, {0, 0}, {0, 0}}), 4u);  // a stacked sensor adds nothing
    EXPECT_EQ(coveredPointCount(coverage, {{5, 0}, {7, 7}, {9, 9}}), 2u);  // no key or an empty set: nothing
    EXPECT_EQ(coveredPointCount(coverage, {}), 0u);
}

TEST(EvaluateStage, TheSearchsOwnLocationsScoreAsTheSearchReportedThem) {
    const LoadedGraph graph = hills();
    for (const bool boundary : {false, true}) {
        for (const std::int32_t n : {2, 5, 16}) {
            SCOPED_TRACE(std::to_string(n) + (boundary ? " with the boundary" : ""));
            PlacementRequest request;
            request.generatorCount = n;
            request.boundaryGiven = boundary;
            request.boundaryPath = (examples / "hills_boundary.csv").string();
            const PlacementRecord searched = place(graph, request);
            request.evaluatedLocations = searched.report.locations;
            const PlacementRecord scored = place(graph, request);
            EXPECT_EQ(scored.report.maxOverlap, searched.report.maxOverlap);
            EXPECT_EQ(scored.report.meanOverlap, searched.report.meanOverlap);
            EXPECT_EQ(scored.report.locations, searched.report.locations);
            EXPECT_EQ(scored.overlapCounts, searched.overlapCounts);
            EXPECT_EQ(scored.ldm, searched.ldm);
            EXPECT_EQ(scored.coveredPoints, searched.coveredPoints);
            EXPECT_GT(scored.coveredPoints, 0u);
            EXPECT_LE(scored.coveredPoints, scored.map.gridPoints.size());
            EXPECT_EQ(scored.report.warnings.size(), searched.report.warnings.size());
        }
    }
}

TEST(EvaluateStage, WarnsAboutStackedAndOffBoundarySensorsAndRefusesOthers) {
    const LoadedGraph graph = hills();
    PlacementRequest request;
    request.generatorCount = 3;
    request.boundaryGiven = true;
    request.boundaryPath = (examples / "hills_boundary.csv").string();
    request.evaluatedLocations = PointList{{3, 3}, {3, 3}, {0, 0}};
    const PlacementRecord scored = place(graph, request);
    ASSERT_EQ(scored.report.warnings.size(), 2u);
    EXPECT_NE(scored.report.warnings[0].find("(3, 3)"), std::string::npos);
    EXPECT_EQ(scored.report.warnings[1],
              "the placement puts 2 of its 3 sensors at locations that are not boundary points: (3, 3), (3, 3)");
    EXPECT_EQ(scored.report.maxOverlap, 1.0);
    EXPECT_EQ(scored.warnings, scored.report.warnings);

    request.evaluatedLocations = PointList{{3, 3}, {30, 3}, {0, 0}};
    try {
        place(graph, request);
        ADD_FAILURE() << "a location off the graph was scored";
    } catch (const RunStop& stop) {
        EXPECT_EQ(stop.exitStatus(), exitInvalidInput);
        EXPECT_NE(std::string(stop.what()).find("sensor 2 at (30, 3), is not a source point"), std::string::npos)
            << stop.what();
    }
    request.evaluatedLocations = PointList{{3, 3}, {0, 0}};
    EXPECT_THROW(place(graph, request), RunStop);  // two locations for three generators
}

TEST(EvaluateStage, AStopThatEndsTheOptimiserKeepsItsBestPlacement) {
    const LoadedGraph graph = hills();
    std::atomic<bool> stop{false};
    RunCallbacks callbacks;
    callbacks.stopRequested = &stop;
    callbacks.onProgress = [&](RunStage stage, double, const char*) {
        if (stage == RunStage::optimising) stop = true;
    };
    RunContext context{callbacks};
    PlacementRequest request;
    request.generatorCount = 16;
    request.optimise = true;
    const PlacementRecord record = runPlacement(graph, request, context);
    ASSERT_TRUE(record.optimisation.has_value());
    EXPECT_EQ(record.optimisation->stoppedBy, "interrupted");
    EXPECT_EQ(record.report.locations.size(), 16u);
    ASSERT_FALSE(record.warnings.empty());
    EXPECT_EQ(record.warnings.back().rfind("the optimisation was interrupted", 0), 0u);
}
