// The adjacency index built from the graph rows, its size estimate, and the
// ranking of source points by mean qem distance.
#include "prep/adjacency.h"
#include "prep/queue_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const Point a{1, 1};
const Point b{2, 5};
const Point c{-3, 4};
const Point d{8, 0};

std::string entryText(const NeighbourEntry& e) {
    return "(" + std::to_string(e.neighbour.x) + "," + std::to_string(e.neighbour.y) + ") " +
           std::to_string(e.qemDistance) + " " + std::to_string(e.linearDistance);
}

std::vector<std::string> listText(const NeighbourList& list) {
    std::vector<std::string> texts;
    for (const NeighbourEntry& e : list) texts.push_back(entryText(e));
    return texts;
}

std::vector<std::string> listText(std::initializer_list<NeighbourEntry> list) { return listText(NeighbourList(list)); }

NeighbourList listOf(const AdjacencyMap& adjacency, const Point& key) {
    EXPECT_TRUE(findSource(adjacency, key)) << "no key (" << key.x << "," << key.y << ")";
    return neighbourList(adjacency, key);
}

}  // namespace

TEST(adjacency, EntryEstimateIsRoundedRootOfRowCountMinusOne) {
    const std::pair<std::size_t, std::uint64_t> cases[] = {
        {0, std::numeric_limits<std::uint64_t>::max()},
        {1, 0},
        {2, 0},
        {3, 1},
        {6, 1},
        {7, 2},
        {12, 2},
        {13, 3},
        {100, 9},
        {1'000'000, 999},
    };
    for (const auto& [rows, estimate] : cases) {
        EXPECT_EQ(estimateAverageEntriesPerPoint(DistanceRows(rows)), estimate) << rows << " rows";
    }
}

TEST(adjacency, NoRowsGiveEmptyIndexAndRanking) {
    const AdjacencyMap adjacency = buildAdjacencyMap({});
    EXPECT_EQ(sourceCount(adjacency), 0u);
    EXPECT_TRUE(rankPoints(adjacency).empty());
}

TEST(adjacency, OneRowGivesOneKeyWithOneEntry) {
    const AdjacencyMap adjacency = buildAdjacencyMap({{a, b, 2.5, 3.0}});
    ASSERT_EQ(sourceCount(adjacency), 1u);
    EXPECT_EQ(listText(listOf(adjacency, a)), listText({{b, 2.5, 3.0}}));
    EXPECT_FALSE(findSource(adjacency, b));
    const RankedPoints ranked = rankPoints(adjacency);
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_EQ(ranked[0].point, a);
    EXPECT_EQ(ranked[0].meanQemDistance, 2.5);
}

TEST(adjacency, RepeatedAndSelfRowsGiveEntriesThatCountInTheMean) {
    const AdjacencyMap adjacency =
        buildAdjacencyMap({{a, b, 2.0, 1.0}, {c, c, 4.0, 0.0}, {a, b, 2.0, 1.0}, {c, d, 1.0, 9.0}});
    ASSERT_EQ(sourceCount(adjacency), 2u);
    EXPECT_EQ(listText(listOf(adjacency, a)), listText({{b, 2.0, 1.0}, {b, 2.0, 1.0}}));
    EXPECT_EQ(listText(listOf(adjacency, c)), listText({{c, 4.0, 0.0}, {d, 1.0, 9.0}}));
    const RankedPoints ranked = rankPoints(adjacency);
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ(ranked[0].point, c);
    EXPECT_EQ(ranked[0].meanQemDistance, 2.5);
    EXPECT_EQ(ranked[1].point, a);
    EXPECT_EQ(ranked[1].meanQemDistance, 2.0);
}

TEST(adjacency, RowsAreGroupedBySourceInRowOrderAndRankedLargestMeanFirst) {
    // a -> b (1), a -> c (3), d -> a (5): b and c occur only as targets.
    const AdjacencyMap adjacency = buildAdjacencyMap({{a, b, 1.0, 10.0}, {a, c, 3.0, 30.0}, {d, a, 5.0, 50.0}});
    ASSERT_EQ(sourceCount(adjacency), 2u);
    EXPECT_EQ(listText(listOf(adjacency, a)), listText({{b, 1.0, 10.0}, {c, 3.0, 30.0}}));
    EXPECT_EQ(listText(listOf(adjacency, d)), listText({{a, 5.0, 50.0}}));
    const RankedPoints ranked = rankPoints(adjacency);
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ(ranked[0].point, d);
    EXPECT_EQ(ranked[0].meanQemDistance, 5.0);
    EXPECT_EQ(ranked[1].point, a);
    EXPECT_EQ(ranked[1].meanQemDistance, 2.0);
}

TEST(adjacency, ListsKeepRowOrderEvenWhenNotSortedByDistance) {
    const AdjacencyMap adjacency =
        buildAdjacencyMap({{a, b, 3.0, 1.0}, {d, a, 1.0, 1.0}, {a, c, 1.0, 2.0}, {a, d, 2.0, 3.0}, {a, a, 0.5, 0.0}});
    EXPECT_EQ(listText(listOf(adjacency, a)), listText({{b, 3.0, 1.0}, {c, 1.0, 2.0}, {d, 2.0, 3.0}, {a, 0.5, 0.0}}));
}

TEST(adjacency, RankingOrdersManyPointsByMeanOnly) {
    // Nine source points, their means a scrambled permutation of 1..9; colliding
    // hash values ((k, k) all hash to 0) do not affect the order.
    DistanceRows rows;
    const int means[] = {4, 9, 1, 7, 3, 8, 2, 6, 5};
    for (std::int32_t k = 0; k < 9; ++k) {
        const Point source{k, k};
        const double mean = means[k];
        rows.push_back({source, {100, k}, mean - 0.5, 1000.0});
        rows.push_back({source, {200, k}, mean + 0.5, -1000.0});
    }
    const RankedPoints ranked = rankPoints(buildAdjacencyMap(rows));
    ASSERT_EQ(ranked.size(), 9u);
    for (std::size_t r = 0; r < ranked.size(); ++r) {
        const double expectedMean = 9.0 - static_cast<double>(r);
        EXPECT_EQ(ranked[r].meanQemDistance, expectedMean) << "rank " << r;
        const std::int32_t k = ranked[r].point.x;
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 9);
        EXPECT_EQ(ranked[r].point.y, k);
        EXPECT_EQ(means[k], static_cast<int>(expectedMean)) << "rank " << r;
    }
}

TEST(adjacency, EqualMeansAreAllRankedInEitherOrder) {
    // b and c differ only in linear distance; a has a larger mean.
    const AdjacencyMap adjacency =
        buildAdjacencyMap({{b, a, 1.0, 1.0}, {b, d, 3.0, 2.0}, {c, a, 1.0, 7.0}, {c, d, 3.0, 8.0}, {a, d, 10.0, 0.0}});
    const RankedPoints ranked = rankPoints(adjacency);
    ASSERT_EQ(ranked.size(), 3u);
    EXPECT_EQ(ranked[0].point, a);
    EXPECT_EQ(ranked[1].meanQemDistance, 2.0);
    EXPECT_EQ(ranked[2].meanQemDistance, 2.0);
    const bool bThenC = ranked[1].point == b && ranked[2].point == c;
    const bool cThenB = ranked[1].point == c && ranked[2].point == b;
    EXPECT_TRUE(bThenC || cThenB);
}

TEST(adjacency, MeanAddsInListOrderFromZero) {
    EXPECT_EQ(calculate_mean2({}), 0.0);
    EXPECT_EQ(calculate_mean2({{a, 0.5, 99.0}}), 0.5);
    EXPECT_EQ(calculate_mean2({{a, 1.0, 0.0}, {b, 2.0, 0.0}, {c, 4.0, 0.0}}), 7.0 / 3.0);
    // Left to right: 1e17 + 1 rounds back to 1e17, so the first 1 is lost; the
    // exact sum would give 0.5 and other orders 0 or 0.5.
    EXPECT_EQ(calculate_mean2({{a, 1e17, 0.0}, {a, 1.0, 0.0}, {a, -1e17, 0.0}, {a, 1.0, 0.0}}), 0.25);
}

TEST(adjacency, AppendingStopsOnceTheIndexWouldOutgrowTheMemoryLimit) {
    DistanceRows rows;
    for (int i = 0; i < 1000; ++i) rows.push_back(DistanceRow{{i % 10, 0}, {i, 1}, 1.0, 1.0});
    AdjacencyBuilder unlimited;
    appendRows(unlimited, rows.data(), rows.size());
    const std::uint64_t needed = estimateIndexBytes(unlimited);
    // The three columns hold at least one segment each, and the process its share.
    EXPECT_GT(needed, std::uint64_t{64} << 20);

    AdjacencyBuilder fits;
    fits.memoryLimitBytes = needed;
    appendRows(fits, rows.data(), rows.size());
    EXPECT_EQ(entryCount(fits.index), 1000u);

    AdjacencyBuilder tooSmall;
    tooSmall.memoryLimitBytes = needed - 1;
    appendRows(tooSmall, rows.data(), 10);  // one run per source: no regrouping needed yet
    try {
        appendRows(tooSmall, rows.data() + 10, rows.size() - 10);
        FAIL() << "expected IndexTooLarge";
    } catch (const IndexTooLarge& tooLarge) {
        EXPECT_EQ(tooLarge.entries, 1000u);
        EXPECT_EQ(tooLarge.neededBytes, needed);
        EXPECT_EQ(tooLarge.availableBytes, needed - 1);
        EXPECT_TRUE(tooLarge.limitIsTheMachines);
    }

    // Against a limit set on the process, what the process holds counts when
    // it is more than the index alone, with room for the blocks still to come
    // and for finishing.
    AdjacencyBuilder processLimit;
    appendRows(processLimit, rows.data(), 1);
    const std::uint64_t indexAlone = estimateIndexBytes(processLimit) - (std::uint64_t{64} << 20);
    const std::uint64_t held = processMemoryBytes(false);
    ASSERT_GT(held, indexAlone);
    // Above what the process holds, below that with the room for the blocks to come.
    processLimit.memoryLimitBytes = held + 1;
    processLimit.memoryLimitIsTheMachines = false;
    try {
        appendRows(processLimit, rows.data() + 1, 1);
        FAIL() << "expected IndexTooLarge";
    } catch (const IndexTooLarge& tooLarge) {
        EXPECT_GE(tooLarge.neededBytes, held + (std::uint64_t{8} << 20));
        EXPECT_FALSE(tooLarge.limitIsTheMachines);
    }
}
