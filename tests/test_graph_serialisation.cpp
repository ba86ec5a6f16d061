// A loaded graph as bytes and back: the same index, ranking and map order, and so the same placements.
#include "run/graph_serialisation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>

#include "run/load_stage.h"
#include "run/placement_record.h"
#include "support/random_graph.h"
#include "support/run_program.h"

namespace {

// Turns loaded graphs into bytes and back, checking that good bytes rebuild an equal graph and
// that bad bytes throw std::invalid_argument. Graphs start as CSV rows in a scratch directory and
// come in through loadGraph. Two kinds of bad input are kept apart: bytes damaged after
// serialising, and graphs changed before serialising again, whose checksum fits so that the checks
// on the index have to answer. refusal turns the exception into its message for comparison.
// sourceOrder lists the keys of sourceIds as the hash map iterates them, an order that can differ
// between maps with equal content.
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
        // Compares whatever the format writes in one go, but a field the serialiser left out would
        // go unnoticed here, so the fields and the placements are compared as well.
        EXPECT_EQ(serialiseLoadedGraph(copy), bytes);
        EXPECT_EQ(copy.path, original.path);
        EXPECT_EQ(sourceOrder(copy), sourceOrder(original));
        // Iteration order in a hash map depends on its buckets, so their number has to survive as
        // well as the order.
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
    // Cuts off the last byte, then half, then all but 30 bytes; 30 still covers the 19-character
    // opening text and the version digit after it.
    for (std::size_t cut : {bytes.size() - 1, bytes.size() / 2, std::size_t{30}}) {
        EXPECT_THROW(deserialiseLoadedGraph(std::string_view(bytes).substr(0, cut)), std::invalid_argument) << cut;
    }
    // A reader that stopped once it had every part would miss surplus bytes.
    EXPECT_THROW(deserialiseLoadedGraph(bytes + "x"), std::invalid_argument);
    EXPECT_NO_THROW(deserialiseLoadedGraph(bytes));
}

namespace {

LoadedGraph smallGraph(const ScratchDirectory& dir) {
    // Mean qem distances are 2 for (0, 0), 1.75 for (1, 0), 2.5 for (2, 0) and 2 for (3, 0). The
    // ranking descends, so swapping its first and last entries puts 1.75 ahead of 2.5.
    const DistanceRows rows = {{{0, 0}, {1, 0}, 1, 1},   {{0, 0}, {2, 0}, 3, 2}, {{1, 0}, {0, 0}, 2, 1},
                               {{1, 0}, {2, 0}, 1.5, 1}, {{2, 0}, {0, 0}, 4, 2}, {{2, 0}, {3, 0}, 1, 1},
                               {{3, 0}, {2, 0}, 2, 1}};
    writeTextFile(dir.path / "g.csv", graphFileText(rows));
    RunContext context{RunCallbacks{}};
    return loadGraph((dir.path / "g.csv").string(), 1, context);
}

// The message deserialising bytes throws; empty when they load.
std::string refusal(std::string_view bytes) {
    try {
        deserialiseLoadedGraph(bytes);
    } catch (const std::invalid_argument& error) {
        // Other exception types pass through and fail the calling test.
        return error.what();
    }
    return "";
}

}  // namespace

TEST(GraphSerialisation, ADamagedCopyIsRefusedWhereverTheDamageIs) {
    ScratchDirectory dir;
    const std::string bytes = serialiseLoadedGraph(smallGraph(dir));
    ASSERT_EQ(refusal(bytes), "");
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        for (const int flip : {0x01, 0x80, 0xff}) {
            std::string damaged = bytes;
            // The unsigned char keeps the xor within 0 to 255: 0x80 ^ 0xff is 0x7f. None of the
            // three masks is 0, so each damaged copy differs from the original.
            damaged[at] = static_cast<char>(static_cast<unsigned char>(damaged[at]) ^ flip);
            EXPECT_NE(refusal(damaged), "") << "byte " << at << " ^ " << flip;
        }
    }
    EXPECT_EQ(refusal(bytes.substr(0, bytes.size() - 1)),
              "the serialised graph is damaged: its checksum does not match");
    std::string otherVersion = bytes;
    // The opening text is 19 characters long, so this overwrites the version digit at index 19.
    // The refusal has to name the version rather than a failed checksum.
    otherVersion[std::string("trelk loaded graph ").size()] = '1';
    EXPECT_EQ(refusal(otherVersion),
              "the serialised graph has format version \"1\"; this version reads format 2 only "
              "(serialise the graph again with this version)");
    std::string otherOrder = bytes;
    // The two bytes must differ, or the swap would change nothing and the copy would load.
    std::swap(otherOrder[21], otherOrder[24]);
    EXPECT_EQ(refusal(otherOrder), "the serialised graph was written on a machine of another byte order");
}

TEST(GraphSerialisation, AForeignIndexWithAValidChecksumIsRefusedForWhatItBreaks) {
    ScratchDirectory dir;
    const LoadedGraph graph = smallGraph(dir);
    // Stops the test here on another size, since the cases index up to rankedPoints[3].
    ASSERT_EQ(graph.adjacency.sources.size(), 4u);
    const struct {
        const char* name;
        std::function<void(LoadedGraph&)> change;
        const char* why;
    } cases[] = {
        {"a source point twice", [](LoadedGraph& g) { g.adjacency.sources[1] = g.adjacency.sources[0]; },
         "a source point is there twice"},
        {"a ranked point outside the graph",
         [](LoadedGraph& g) {
             g.rankedPoints[0].point = Point{9999, 3};
         },
         "a ranked point is not a source point of the graph"},
        {"a source point ranked twice", [](LoadedGraph& g) { g.rankedPoints[1] = g.rankedPoints[0]; },
         "a source point is ranked twice"},
        {"another row count", [](LoadedGraph& g) { g.rows = 1000; }, "its row count is not that of its index"},
        {"a target outside the index", [](LoadedGraph& g) { g.adjacency.entryTarget[0] = 77; },
         "a target lies outside the index"},
        {"a list out of order", [](LoadedGraph& g) { std::swap(g.adjacency.entryQem[0], g.adjacency.entryQem[1]); },
         "a list is not in ascending qem order"},
        {"a qem distance of 0", [](LoadedGraph& g) { g.adjacency.entryQem[0] = 0; },
         "a list is not in ascending qem order"},
        {"an empty list", [](LoadedGraph& g) { g.adjacency.listStart[1] = 0; }, "a source point has no list"},
        {"a list past the columns", [](LoadedGraph& g) { g.adjacency.listStart.back() = 99; },
         "its parts differ in size"},
        {"a mean that is not its list's", [](LoadedGraph& g) { g.adjacency.meanQem[0] = 0.5; },
         "a ranked mean is not its list's"},
        {"a ranking out of order", [](LoadedGraph& g) { std::swap(g.rankedPoints[0], g.rankedPoints[3]); },
         "the ranking is not in descending order"},
        {"a target point twice", [](LoadedGraph& g) { g.adjacency.targets[1] = g.adjacency.targets[0]; },
         "a target point is there twice"},
        {"a target point without a row",
         [](LoadedGraph& g) {
             g.adjacency.targets.push_back(Point{50, 50});
         },
         "a target point has no row"},
        {"nothing at all", [](LoadedGraph& g) { g = LoadedGraph{}; }, "its parts differ in size"},
    };
    // Some changes break more than one rule, and the expected text then fixes which check answers
    // first. Setting listStart[1] to 0 empties the first list and also makes the second start at
    // 0, taking in the first one's entries.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that one case's change does not carry over to the next.
        LoadedGraph changed = deserialiseLoadedGraph(serialiseLoadedGraph(graph));
        c.change(changed);
        EXPECT_EQ(refusal(serialiseLoadedGraph(changed)),
                  std::string("the serialised graph is inconsistent: ") + c.why);
    }
}
