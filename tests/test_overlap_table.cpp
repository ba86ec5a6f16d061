// The table of overlap counts between candidate locations: every count as
// the size of the intersection of two coverage sets, whatever width the
// counts are stored in, and with no table at all.
#include "search/overlap_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace {

// Location k covers the points (i, 0) for i in [k * shift, k * shift + size):
// neighbours share size - shift points, locations two apart size - 2 * shift.
CoverageMap slidingSets(std::int32_t size, std::int32_t shift, const PointList& locations) {
    CoverageMap coverage;
    for (std::size_t k = 0; k < locations.size(); ++k) {
        PointSet& set = coverage[locations[k]];
        const auto start = static_cast<std::int32_t>(k) * shift;
        for (std::int32_t i = start; i < start + size; ++i) set.insert({i, 0});
    }
    return coverage;
}

std::uint32_t expectedOverlap(std::int32_t size, std::int32_t shift, std::size_t a, std::size_t b) {
    const auto apart = static_cast<std::int64_t>(a > b ? a - b : b - a) * shift;
    return apart >= size ? 0u : static_cast<std::uint32_t>(size - apart);
}

}  // namespace

TEST(overlap_table, CountsAreIntersectionSizesInEveryWidthAndWithoutTable) {
    const PointList locations = {{-1, 5}, {2, 2}, {7, -3}, {0, 0}};
    const struct {
        std::int32_t size;
        std::int32_t shift;
        std::uint64_t budget;
        int width;  // of the stored counts; 0: none, counted from the bitsets
    } cases[] = {
        {200, 60, std::uint64_t{1} << 30, 1},     {255, 1, std::uint64_t{1} << 30, 1},
        {256, 1, std::uint64_t{1} << 30, 2},      {3000, 700, std::uint64_t{1} << 30, 2},
        {65536, 9000, std::uint64_t{1} << 30, 4}, {3000, 700, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", shift " + std::to_string(c.shift));
        const CoverageMap coverage = slidingSets(c.size, c.shift, locations);
        // A location given twice and one that is not in the map (it covers nothing).
        PointList asked = locations;
        asked.push_back(locations[1]);
        asked.push_back({99, 99});
        const OverlapTable table = buildOverlapTable(coverage, asked, c.budget);
        EXPECT_EQ(table.locations.size(), locations.size() + 1);
        EXPECT_EQ(!table.counts8.empty(), c.width == 1);
        EXPECT_EQ(!table.counts16.empty(), c.width == 2);
        EXPECT_EQ(!table.counts32.empty(), c.width == 4);
        for (std::size_t a = 0; a < locations.size(); ++a) {
            for (std::size_t b = 0; b < locations.size(); ++b) {
                const std::uint32_t ia = locationId(table, locations[a]);
                const std::uint32_t ib = locationId(table, locations[b]);
                EXPECT_EQ(overlapCount(table, ia, ib), expectedOverlap(c.size, c.shift, a, b)) << a << "," << b;
            }
            EXPECT_EQ(overlapCount(table, locationId(table, locations[a]), locationId(table, {99, 99})), 0u);
        }
    }
}

// The counts come out the same on several threads, and a table whose build is
// stopped part way has no stored counts but still answers every count, from
// the bitsets.
TEST(overlap_table, ThreadsAndAStoppedBuildGiveTheSameCounts) {
    PointList locations;
    for (std::int32_t k = 0; k < 11; ++k) locations.push_back({k, -k});
    const std::int32_t size = 300;
    const std::int32_t shift = 40;
    const CoverageMap coverage = slidingSets(size, shift, locations);
    const struct {
        const char* name;
        unsigned threads;
        int stopAfterCalls;  // -1: never asked to stop
    } cases[] = {{"one thread", 1, -1},
                 {"two threads", 2, -1},
                 {"three threads", 3, -1},
                 {"stopped at once", 2, 0},
                 {"stopped after two rows", 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> calls{0};
        const auto stop = [&] { return c.stopAfterCalls >= 0 && calls.fetch_add(1) >= c.stopAfterCalls; };
        const OverlapTable table = buildOverlapTable(coverage, locations, overlapTableBudgetBytes, c.threads, stop);
        EXPECT_EQ(table.counts16.empty(), c.stopAfterCalls >= 0);
        for (std::size_t a = 0; a < locations.size(); ++a) {
            for (std::size_t b = 0; b < locations.size(); ++b) {
                EXPECT_EQ(overlapCount(table, locationId(table, locations[a]), locationId(table, locations[b])),
                          expectedOverlap(size, shift, a, b))
                    << a << "," << b;
            }
        }
    }
}

// Beyond the budget, the sparse counts hold exactly the pairs whose sets
// meet, give every count (also through rows, and 0 for the rest), and come
// out the same on any thread count, with counts of any width; a stop request
// does not cut them short. The locations' coordinates are scrambled (some
// negative), so that the rows are made in an order other than their ids'.
TEST(overlap_table, SparseCountsHoldTheMeetingPairsAndGiveEveryCount) {
    PointList locations;
    for (std::int32_t k = 0; k < 23; ++k) locations.push_back({(k * 7) % 23 - 11, -((k * 5) % 23)});
    const std::int32_t size = 120;
    const std::int32_t shift = 25;  // a set meets the four on either side
    const CoverageMap coverage = slidingSets(size, shift, locations);
    PointList asked = locations;
    asked.push_back({99, 99});  // covers nothing
    const struct {
        const char* name;
        std::uint64_t budget;
        unsigned threads;
        int stopAfterCalls;  // -1: never asked to stop
        bool sparse;         // sparse counts expected
    } cases[] = {{"one thread", 0, 1, -1, true},
                 {"two threads", 0, 2, -1, true},
                 {"three threads", 500, 3, -1, true},  // the square table needs 576 bytes
                 {"within the budget: the square table", overlapTableBudgetBytes, 2, -1, false},
                 {"asked to stop: built all the same", 0, 2, 0, true}};
    std::size_t meeting = 0;
    for (std::size_t a = 0; a < locations.size(); ++a) {
        for (std::size_t b = 0; b < locations.size(); ++b) meeting += expectedOverlap(size, shift, a, b) > 0 ? 1 : 0;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> calls{0};
        const auto stop = [&] { return c.stopAfterCalls >= 0 && calls.fetch_add(1) >= c.stopAfterCalls; };
        const OverlapTable table =
            buildOverlapTable(coverage, asked, c.budget, c.threads, stop, BeyondTableBudget::sparseCounts);
        EXPECT_EQ(!table.sparseStart.empty(), c.sparse);
        EXPECT_EQ(table.counts8.empty(), c.budget < overlapTableBudgetBytes);
        if (c.sparse) {
            EXPECT_EQ(table.sparseNeighbour.size(), meeting);
            EXPECT_EQ(table.sparseStart.size(), asked.size() + 1);
        }
        withCountRows(table, [&](auto rowOf) {
            for (std::size_t a = 0; a < asked.size(); ++a) {
                const auto countWith = rowOf(static_cast<std::uint32_t>(a));
                for (std::size_t b = 0; b < asked.size(); ++b) {
                    const std::uint32_t expected =
                        a < locations.size() && b < locations.size() ? expectedOverlap(size, shift, a, b) : 0;
                    const auto ia = static_cast<std::uint32_t>(a);
                    const auto ib = static_cast<std::uint32_t>(b);
                    EXPECT_EQ(overlapCount(table, ia, ib), expected) << a << "," << b;
                    EXPECT_EQ(countWith(ib), expected) << a << "," << b;
                }
            }
        });
    }
    // Counts beyond 16 bits.
    PointList far;
    for (std::int32_t k = 0; k < 6; ++k) far.push_back({k, 0});
    const std::int32_t wide = 70000;
    const CoverageMap wideCoverage = slidingSets(wide, 20000, far);
    const OverlapTable table = buildOverlapTable(wideCoverage, far, 0, 2, {}, BeyondTableBudget::sparseCounts);
    ASSERT_FALSE(table.sparseStart.empty());
    for (std::size_t a = 0; a < far.size(); ++a) {
        for (std::size_t b = 0; b < far.size(); ++b) {
            EXPECT_EQ(overlapCount(table, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)),
                      expectedOverlap(wide, 20000, a, b))
                << a << "," << b;
        }
    }
}
