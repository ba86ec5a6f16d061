#include "prep/candidate_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/containers.h"

namespace {

std::string describe(const PointPair& pair) {
    return "((" + std::to_string(pair.first.x) + "," + std::to_string(pair.first.y) + "),(" +
           std::to_string(pair.second.x) + "," + std::to_string(pair.second.y) + "))";
}

// The order in which a CandidatePairSet filled by the double loop over the list iterates.
std::vector<PointPair> realSetOrder(const PointList& list) {
    CandidatePairSet set;
    for (const Point& a : list) {
        for (const Point& b : list) set.insert(PointPair{a, b});
    }
    return {set.begin(), set.end()};
}

// Walks the queue with the cursor functions, checking the remaining count at each step.
std::vector<PointPair> drain(CandidateQueue queue) {
    std::vector<PointPair> order;
    while (!candidateQueueEmpty(queue)) {
        EXPECT_EQ(queue.remaining, static_cast<std::uint64_t>(queue.next.size() - order.size()));
        order.push_back(frontCandidate(queue));
        popCandidate(queue);
    }
    EXPECT_EQ(queue.remaining, 0u);
    return order;
}

::testing::AssertionResult sameOrder(const std::vector<PointPair>& expected, const std::vector<PointPair>& actual) {
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure()
               << "sizes differ: expected " << expected.size() << ", got " << actual.size();
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (!(expected[i] == actual[i])) {
            return ::testing::AssertionFailure()
                   << "first difference at position " << i << " of " << expected.size() << ": expected "
                   << describe(expected[i]) << ", got " << describe(actual[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

struct ListShape {
    const char* name;
    int distinctCount;
    std::int32_t low;  // coordinates are drawn from [low, high]
    std::int32_t high;
    double diagonalShare;  // share of points drawn with x equal to y
    int duplicateCount;    // repeats of earlier points, inserted at random positions
};

PointList randomList(const ListShape& shape, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::int32_t> coordinate(shape.low, shape.high);
    std::bernoulli_distribution diagonal(shape.diagonalShare);
    std::set<std::pair<std::int32_t, std::int32_t>> seen;
    PointList list;
    while (static_cast<int>(list.size()) < shape.distinctCount) {
        Point p{coordinate(rng), 0};
        p.y = diagonal(rng) ? p.x : coordinate(rng);
        if (seen.emplace(p.x, p.y).second) list.push_back(p);
    }
    for (int i = 0; i < shape.duplicateCount && !list.empty(); ++i) {
        const Point repeated = list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(rng)];
        const auto at = std::uniform_int_distribution<std::size_t>(0, list.size())(rng);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), repeated);
    }
    return list;
}

PointList gridList(std::int32_t x0, std::int32_t y0, std::int32_t width, std::int32_t height) {
    PointList list;
    for (std::int32_t y = y0; y < y0 + height; ++y) {
        for (std::int32_t x = x0; x < x0 + width; ++x) list.push_back(Point{x, y});
    }
    return list;
}

// The replay leans on this: over a list with repeats, the pairs enter the set
// in the order of the double loop over the distinct points, and an insertion
// that finds its pair already present never changes the bucket count.
TEST(CandidateOrder, RepeatedPointsAddNothingButLookups) {
    const ListShape shapes[] = {
        {"few points, many repeats", 6, -3, 3, 0.3, 40},
        {"medium, heavy collisions", 40, 0, 7, 0.2, 60},
        {"wide coordinates", 50, -1000000, 1000000, 0.1, 50},
    };
    for (const ListShape& shape : shapes) {
        for (std::uint64_t seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(std::string(shape.name) + ", seed " + std::to_string(seed));
            const PointList list = randomList(shape, seed);
            CandidatePairSet set;
            std::vector<PointPair> inserted;
            int repeatedInsertions = 0;
            for (const Point& a : list) {
                for (const Point& b : list) {
                    const std::size_t bucketsBefore = set.bucket_count();
                    if (set.insert(PointPair{a, b}).second) {
                        inserted.push_back(PointPair{a, b});
                    } else {
                        ++repeatedInsertions;
                        ASSERT_EQ(set.bucket_count(), bucketsBefore);
                    }
                }
            }
            ASSERT_GT(repeatedInsertions, 0);

            const CandidateQueue queue = buildCandidateQueue(list);
            std::vector<PointPair> distinctLoop;
            for (const Point& a : queue.points) {
                for (const Point& b : queue.points) distinctLoop.push_back(PointPair{a, b});
            }
            EXPECT_TRUE(sameOrder(inserted, distinctLoop));
        }
    }
}

TEST(CandidateOrder, KeepsDistinctPointsInFirstOccurrenceOrder) {
    const PointList list = {{2, 1}, {0, 0}, {2, 1}, {-1, 5}, {0, 0}, {1, 2}, {-1, 5}};
    const CandidateQueue queue = buildCandidateQueue(list);
    const PointList expected = {{2, 1}, {0, 0}, {-1, 5}, {1, 2}};
    EXPECT_EQ(queue.points, expected);
    EXPECT_EQ(queue.remaining, 16u);
    EXPECT_EQ(queue.next.size(), 16u);
}

TEST(CandidateOrder, MatchesRealSetOnRandomLists) {
    const ListShape shapes[] = {
        {"one point repeated", 1, -5, 5, 0.0, 7},
        {"two points", 2, -2, 2, 0.5, 0},
        {"tiny, heavy collisions", 5, 0, 3, 0.3, 3},
        {"small, negative range", 12, -4, 3, 0.25, 5},
        {"small, all on the diagonal", 15, -20, 20, 1.0, 4},
        {"medium, heavy collisions", 60, 0, 15, 0.1, 20},
        {"medium, negative heavy collisions", 90, -8, 7, 0.1, 30},
        {"medium, wide coordinates", 70, -2000000000, 2000000000, 0.05, 10},
        {"larger, mid range", 150, -300, 300, 0.05, 25},
        {"larger, wide coordinates", 200, -2147483647 - 1, 2147483647, 0.02, 15},
    };
    for (const ListShape& shape : shapes) {
        for (std::uint64_t seed = 11; seed <= 16; ++seed) {
            SCOPED_TRACE(std::string(shape.name) + ", seed " + std::to_string(seed));
            const PointList list = randomList(shape, seed);
            ASSERT_TRUE(sameOrder(realSetOrder(list), drain(buildCandidateQueue(list))));
        }
    }
}

// Few distinct hash values and about 90,000 pairs: long equal-hash chains over
// many growth steps, the case the replay exists for.
TEST(CandidateOrder, MatchesRealSetOnHeavilyCollidingLargeLists) {
    const std::pair<const char*, PointList> cases[] = {
        {"17 x 17 grid", gridList(0, 0, 17, 17)},
        {"20 x 15 grid with negative coordinates", gridList(-9, -6, 20, 15)},
        {"random 300 points in 32 x 32", randomList({"", 300, 0, 31, 0.05, 12}, 99)},
    };
    for (const auto& [name, list] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(sameOrder(realSetOrder(list), drain(buildCandidateQueue(list))));
    }
}

TEST(CandidateOrder, EmptyListGivesEmptyQueue) {
    CandidateQueue queue = buildCandidateQueue({});
    EXPECT_TRUE(candidateQueueEmpty(queue));
    EXPECT_EQ(queue.remaining, 0u);
    EXPECT_TRUE(queue.points.empty());
    EXPECT_THROW(frontCandidate(queue), std::out_of_range);
    EXPECT_THROW(popCandidate(queue), std::out_of_range);
}

TEST(CandidateOrder, SinglePointGivesItsOwnPair) {
    CandidateQueue queue = buildCandidateQueue({{-4, 9}, {-4, 9}});
    ASSERT_FALSE(candidateQueueEmpty(queue));
    EXPECT_EQ(queue.remaining, 1u);
    EXPECT_EQ(frontCandidate(queue), (PointPair{{-4, 9}, {-4, 9}}));
    popCandidate(queue);
    EXPECT_TRUE(candidateQueueEmpty(queue));
    EXPECT_EQ(queue.remaining, 0u);
    EXPECT_THROW(popCandidate(queue), std::out_of_range);
}

// Consuming the queue must match erasing begin() from the real set step by
// step, including after the set has been partly consumed.
TEST(CandidateOrder, CursorFollowsErasingBeginFromRealSet) {
    const PointList lists[] = {
        randomList({"", 30, -5, 5, 0.2, 10}, 7),
        gridList(-3, 2, 6, 5),
    };
    for (const PointList& list : lists) {
        CandidatePairSet set;
        for (const Point& a : list) {
            for (const Point& b : list) set.insert(PointPair{a, b});
        }
        CandidateQueue queue = buildCandidateQueue(list);
        while (!set.empty()) {
            ASSERT_FALSE(candidateQueueEmpty(queue));
            ASSERT_EQ(queue.remaining, set.size());
            ASSERT_EQ(frontCandidate(queue), *set.begin())
                << describe(frontCandidate(queue)) << " vs " << describe(*set.begin());
            set.erase(set.begin());
            popCandidate(queue);
        }
        EXPECT_TRUE(candidateQueueEmpty(queue));
        EXPECT_EQ(queue.remaining, 0u);
    }
}

// The filling builder is what other standard libraries use; here it must agree
// with the replay node for node.
TEST(CandidateOrder, FillingBuilderAgreesWithReplay) {
    const PointList lists[] = {
        {},
        {{3, 3}},
        randomList({"", 25, -6, 6, 0.3, 15}, 5),
        randomList({"", 40, -100000, 100000, 0.1, 5}, 6),
    };
    for (const PointList& list : lists) {
        const CandidateQueue replayed = buildCandidateQueue(list);
        const CandidateQueue filled = buildCandidateQueueFromSet(list);
        EXPECT_EQ(filled.points, replayed.points);
        EXPECT_EQ(filled.head, replayed.head);
        EXPECT_EQ(filled.next, replayed.next);
        EXPECT_EQ(filled.remaining, replayed.remaining);
    }
}

TEST(CandidateOrder, RejectsMoreDistinctPointsThanNodeIndicesAllow) {
    PointList list;
    for (std::int32_t i = 0; i <= static_cast<std::int32_t>(kMaxCandidateQueuePoints); ++i) {
        list.push_back(Point{i, -i});
    }
    EXPECT_THROW(buildCandidateQueue(list), std::length_error);
    EXPECT_THROW(buildCandidateQueueFromSet(list), std::length_error);

    // Repeats do not count towards the limit.
    PointList repeated(70000, Point{1, 2});
    repeated.push_back(Point{2, 1});
    const CandidateQueue queue = buildCandidateQueue(repeated);
    EXPECT_EQ(queue.points.size(), 2u);
    EXPECT_EQ(queue.remaining, 4u);
}

}  // namespace
