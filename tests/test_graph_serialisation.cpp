// A loaded graph as bytes and back: the same index, ranking and map order, and so the same placements.
#include "run/graph_serialisation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <stdexcept>

#include "run/load_stage.h"
#include "run/placement_record.h"
#include "support/random_graph.h"
#include "support/run_program.h"

namespace {

std::vector<Point> sourceOrder(const LoadedGraph& graph) {
    std::vector<Point> order;
    for (const auto& entry : graph.adjacency.sourceIds) order.push_back(entry.first);
    return order;
}

}  // namespace

TEST(GraphSerialisation, TheCopyHoldsTheSameGraphAndGivesTheSamePlacements) {
    std::mt19937_64 random(3);
    for (int graphCase = 0; graphCase < 15; ++graphCase) {
        const RandomGraphCase g = makeRandomGraphCase(random, 30);
        ScratchDirectory dir;
        writeTextFile(dir.path / "g.csv", graphFileText(g.rows));
        RunContext context{RunCallbacks{}};
        const LoadedGraph original = loadGraph((dir.path / "g.csv").string(), 2, context);
        const std::string bytes = serialiseLoadedGraph(original);
        const LoadedGraph copy = deserialiseLoadedGraph(bytes);
        EXPECT_EQ(serialiseLoadedGraph(copy), bytes);
        EXPECT_EQ(copy.path, original.path);
        EXPECT_EQ(sourceOrder(copy), sourceOrder(original));
        EXPECT_EQ(copy.adjacency.sourceIds.bucket_count(), original.adjacency.sourceIds.bucket_count());
        PlacementRequest request;
        request.generatorCount = g.generatorCount;
        RunContext first{RunCallbacks{}}, second{RunCallbacks{}};
        const PlacementRecord a = runPlacement(original, request, first);
        const PlacementRecord b = runPlacement(copy, request, second);
        EXPECT_EQ(a.report.locations, b.report.locations);
        EXPECT_EQ(a.report.maxOverlap, b.report.maxOverlap);
        EXPECT_EQ(a.ldm, b.ldm);
        EXPECT_EQ(a.qem, b.qem);
    }
}

TEST(GraphSerialisation, BytesThatAreNoGraphAreRefused) {
    const DistanceRows rows = {{{0, 0}, {1, 0}, 1, 1}, {{1, 0}, {0, 0}, 2, 1}};
    ScratchDirectory dir;
    writeTextFile(dir.path / "g.csv", graphFileText(rows));
    RunContext context{RunCallbacks{}};
    const std::string bytes = serialiseLoadedGraph(loadGraph((dir.path / "g.csv").string(), 1, context));
    EXPECT_THROW(deserialiseLoadedGraph(""), std::invalid_argument);
    EXPECT_THROW(deserialiseLoadedGraph("not a graph at all, not at all"), std::invalid_argument);
    for (std::size_t cut : {bytes.size() - 1, bytes.size() / 2, std::size_t{30}}) {
        EXPECT_THROW(deserialiseLoadedGraph(std::string_view(bytes).substr(0, cut)), std::invalid_argument) << cut;
    }
    EXPECT_THROW(deserialiseLoadedGraph(bytes + "x"), std::invalid_argument);
    EXPECT_NO_THROW(deserialiseLoadedGraph(bytes));
}
