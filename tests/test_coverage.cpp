// Coverage neighbourhoods: their size, the in-place sort of the adjacency
// lists, and the set of nearest neighbours stored per source point.
#include "prep/coverage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "support/literal_prep.h"

namespace {

// The five points are pairwise distinct and lie far from the filler keys, so no list or key in
// these tests merges by accident.
const Point a{1, 1};
const Point b{2, 5};
const Point c{-3, 4};
const Point d{8, 0};
const Point e{0, 9};

// Rewrites a point set as ordered coordinate pairs, so the comparison doesn't depend on the
// iteration order of PointSet and a failure prints plain numbers.
std::set<std::pair<std::int32_t, std::int32_t>> asSet(const PointSet& points) {
    std::set<std::pair<std::int32_t, std::int32_t>> ordered;
    for (const Point& p : points) ordered.insert({p.x, p.y});
    return ordered;
}

std::set<std::pair<std::int32_t, std::int32_t>> asSet(std::initializer_list<Point> points) {
    return asSet(PointSet(points));
}

// Keeps the order of the list, unlike asSet, because the tests use it to check sorting.
std::vector<std::pair<std::int32_t, std::int32_t>> neighbours(const NeighbourList& list) {
    std::vector<std::pair<std::int32_t, std::int32_t>> order;
    for (const NeighbourEntry& entry : list) order.push_back({entry.neighbour.x, entry.neighbour.y});
    return order;
}

// Adds keys that only make up the source point count P.
void addFillerKeys(literal::AdjacencyMap& adjacency, std::int32_t count) {
    // A count of 2 adds the keys (1000,-1000) and (1001,-1000), each with one entry that leads to
    // the origin.
    for (std::int32_t k = 0; k < count; ++k) adjacency[{1000 + k, -1000}].push_back({{0, 0}, 1.0, 1.0});
}

}  // namespace

// The size is (points - sensors) / sensors, rounded down: 119 points and 10 sensors give 109 / 10
// = 10, while 120 give 110 / 10 = 11. With 19 points the quotient 9 / 10 is 0, so an empty
// neighbourhood is a normal result.
TEST(coverage, NeighbourhoodSizeIsWholeQuotientOfRemainingPointsBySensors) {
    const struct {
        std::uint64_t points;
        std::int32_t sensors;
        std::uint64_t size;
    } cases[] = {
        {100, 10, 9}, {105, 10, 9}, {119, 10, 10}, {120, 10, 11}, {19, 10, 0}, {20, 10, 1},
        {10, 10, 0},  {7, 1, 6},    {4, 2, 1},     {5, 2, 1},     {1, 1, 0},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(coverageNeighbourhoodSize(k.points, k.sensors), k.size)
            << k.points << " points, " << k.sensors << " sensors";
    }
}

// Zero points are fewer than the two sensors, a case that the size table doesn't hold.
TEST(coverage, EmptyIndexGivesEmptyMap) {
    AdjacencyMap adjacency;
    EXPECT_TRUE(buildCoverageMap(adjacency, 2).empty());
}

TEST(coverage, ListIsSortedByQemAndSetHoldsTheNearest) {
    // P = 3 and one sensor give a neighbourhood of 2.
    literal::AdjacencyMap lists;
    // The linear distances run opposite to the qem distances. Sorting by the wrong one would give
    // b, d, c instead of c, d, b.
    lists[a] = {{b, 3.0, 1.0}, {c, 1.0, 3.0}, {d, 2.0, 2.0}};
    addFillerKeys(lists, 2);
    AdjacencyMap adjacency = compactCopy(lists);
    const CoverageMap coverage = buildCoverageMap(adjacency, 1);
    // The list has to be read after buildCoverageMap, which sorts it in place; before that call it
    // still has the order b, c, d.
    const NeighbourList sorted = neighbourList(adjacency, a);
    EXPECT_EQ(neighbours(sorted), (std::vector<std::pair<std::int32_t, std::int32_t>>{{-3, 4}, {8, 0}, {2, 5}}));
    EXPECT_EQ(sorted[0].linearDistance, 3.0);  // entries move whole
    EXPECT_EQ(sorted[2].linearDistance, 1.0);
    ASSERT_EQ(coverage.count(a), 1u);
    EXPECT_EQ(asSet(coverage.at(a)), asSet({c, d}));
}

TEST(coverage, EveryKeyGetsAnEntryEvenWithAnEmptyNeighbourhood) {
    // P = 3 and two sensors give a neighbourhood of 0.
    literal::AdjacencyMap lists;
    // The size is (3 - 2) / 2 = 0, so even keys with entries in their lists must end up with an
    // empty set.
    lists[a] = {{b, 1.0, 1.0}};
    lists[b] = {{a, 1.0, 1.0}, {c, 2.0, 1.0}};
    lists[c] = {{c, 1.0, 1.0}};
    AdjacencyMap adjacency = compactCopy(lists);
    const CoverageMap coverage = buildCoverageMap(adjacency, 2);
    ASSERT_EQ(coverage.size(), 3u);
    for (const Point& key : {a, b, c}) {
        ASSERT_EQ(coverage.count(key), 1u);
        EXPECT_TRUE(coverage.at(key).empty());
    }
}

TEST(coverage, ShortListsRepeatsAndSelfRows) {
    // P = 7 and one sensor give a neighbourhood of 6.
    literal::AdjacencyMap lists;
    lists[a] = {{c, 2.0, 0.0}, {b, 1.0, 0.0}};                                // shorter than 6
    lists[b] = {{c, 1.0, 0.0}, {c, 1.0, 0.0}, {d, 2.0, 0.0}, {c, 3.0, 0.0}};  // c repeated
    // Sorted by qem the targets are a, b, d, e, a, b, c. The first six hold four distinct points,
    // and repeats aren't made up for by reading further, so c stays out.
    lists[c] = {{c, 9.0, 0.0}, {a, 1.0, 0.0}, {b, 2.0, 0.0}, {d, 3.0, 0.0},
                {e, 4.0, 0.0}, {a, 5.0, 0.0}, {b, 6.0, 0.0}};  // self row is 7th
    // A point may be its own neighbour: the self row is not filtered and takes up a place like any
    // other entry.
    lists[d] = {{d, 0.5, 0.0}, {a, 1.0, 0.0}};                 // self row is nearest
    addFillerKeys(lists, 3);
    AdjacencyMap adjacency = compactCopy(lists);
    const CoverageMap coverage = buildCoverageMap(adjacency, 1);
    EXPECT_EQ(coverage.size(), sourceCount(adjacency));
    EXPECT_EQ(asSet(coverage.at(a)), asSet({b, c}));
    EXPECT_EQ(asSet(coverage.at(b)), asSet({c, d}));
    EXPECT_EQ(asSet(coverage.at(c)), asSet({a, b, d, e}));
    EXPECT_EQ(asSet(coverage.at(d)), asSet({d, a}));
    EXPECT_EQ(coverage.count(e), 0u);  // a point that is only a target gets no entry
}

TEST(coverage, HundredPointsAndTenSensorsCoverTheNineNearest) {
    // Each key has twelve entries whose distances are a scrambled 1..12.
    literal::AdjacencyMap lists;
    for (std::int32_t k = 0; k < 100; ++k) {
        NeighbourList& list = lists[{k, 0}];
        for (std::int32_t j = 0; j < 12; ++j) {
            // As 5 and 12 share no factor, j * 5 + k takes each remainder once, so the ranks are a
            // permutation of 1..12. For k = 0 they start 1, 6, 11, 4.
            const std::int32_t rank = (j * 5 + k) % 12 + 1;
            list.push_back({{j, 1}, static_cast<double>(rank), static_cast<double>(-rank)});
        }
    }
    AdjacencyMap adjacency = compactCopy(lists);
    const CoverageMap coverage = buildCoverageMap(adjacency, 10);
    ASSERT_EQ(coverage.size(), 100u);
    for (std::int32_t k = 0; k < 100; ++k) {
        SCOPED_TRACE(k);
        PointSet nearest;
        for (std::int32_t j = 0; j < 12; ++j) {
            // The size is (100 - 10) / 10 = 9, so the expected set holds the targets whose rank is
            // at most 9.
            if ((j * 5 + k) % 12 + 1 <= 9) nearest.insert({j, 1});
        }
        EXPECT_EQ(asSet(coverage.at({k, 0})), asSet(nearest));
        const NeighbourList list = neighbourList(adjacency, {k, 0});
        ASSERT_EQ(list.size(), 12u);
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The whole list must be sorted, including the three entries beyond the neighbourhood.
            EXPECT_EQ(list[i].qemDistance, static_cast<double>(i + 1));
            EXPECT_EQ(list[i].linearDistance, -list[i].qemDistance);
        }
    }
}
