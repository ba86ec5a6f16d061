// Hash values of points and pairs, and the container rules the stages rely on.
#include "model/hashing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "model/containers.h"

namespace {

// Fixes the hash values of points and pairs and checks what the containers built on them promise.
// A point hashes to the xor of its coordinates, each widened to 64 bits with its sign, and a pair
// to the xor of its two point hashes. Both ignore order, so different keys can collide, and
// equality, which does respect order, has to keep them apart. The later tests hold the containers
// to this and to the map rules that subscripts insert and stored values stay put.
constexpr std::uint64_t allOnes = std::numeric_limits<std::uint64_t>::max();
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();

// The expected hash has 64 bits, so that a wrong upper half shows.
struct PointHashCase {
    Point point;
    std::uint64_t hash;
};

}  // namespace

TEST(hashing, PointHashIsSignExtendedXorOfCoordinates) {
    // For (5, -3), -3 widens to 0xFFFFFFFFFFFFFFFD, and xor with 5 gives 0xFFFFFFFFFFFFFFF8. Equal
    // coordinates cancel to 0.
    const PointHashCase cases[] = {
        {{3, 5}, 6},
        {{5, 3}, 6},
        {{0, 0}, 0},
        {{7, 7}, 0},
        {{-4, -4}, 0},
        {{5, -3}, 0xFFFFFFFFFFFFFFF8u},  // not 4294967288: the upper half is filled with ones
        {{-1, 0}, allOnes},
        {{int32Min, 0}, 0xFFFFFFFF80000000u},
        {{int32Max, 0}, 0x7FFFFFFFu},
        {{int32Max, int32Min}, allOnes},
        {{-8, 3}, 0xFFFFFFFFFFFFFFFBu},
    };
    for (const PointHashCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.point.x << ", " << c.point.y << ")");
        EXPECT_EQ(hashPoint(c.point), c.hash);
        EXPECT_EQ(PointHasher{}(c.point), c.hash);
    }
}

TEST(hashing, PairHashIsXorOfPointHashesAndIgnoresOrder) {
    const Point a{1, 2};
    const Point b{3, 4};
    // (1, 2) hashes to 3 and (3, 4) to 7, and 3 ^ 7 is 4.
    EXPECT_EQ(PairHasher{}(PointPair{a, b}), 4u);
    EXPECT_EQ(PairHasher{}(PointPair{b, a}), 4u);
    EXPECT_EQ(PairHasher{}(PointPair{{5, -3}, {0, 0}}), 0xFFFFFFFFFFFFFFF8u);
    EXPECT_EQ(PairHasher{}(PointPair{{0, 0}, {5, -3}}), 0xFFFFFFFFFFFFFFF8u);

    const std::vector<Point> points = {{0, 0}, {1, 2}, {5, -3}, {-1, 0}, {int32Min, 9}, {int32Max, -7}};
    for (const Point& p : points) {
        EXPECT_EQ(PairHasher{}(PointPair{p, p}), 0u) << p.x << "," << p.y;
        for (const Point& q : points) {
            SCOPED_TRACE(testing::Message() << "(" << p.x << ", " << p.y << "), (" << q.x << ", " << q.y << ")");
            EXPECT_EQ(PairHasher{}(PointPair{p, q}), hashPoint(p) ^ hashPoint(q));
            EXPECT_EQ(PairHasher{}(PointPair{p, q}), PairHasher{}(PointPair{q, p}));
        }
    }
}

TEST(hashing, EqualityComparesBothCoordinatesAndPairOrder) {
    // The extra parentheses keep the commas inside the braces from splitting the macro's argument.
    EXPECT_TRUE((Point{3, 5} == Point{3, 5}));
    EXPECT_FALSE((Point{3, 5} == Point{5, 3}));
    EXPECT_FALSE((Point{3, 5} == Point{3, 6}));
    EXPECT_FALSE((Point{3, 5} == Point{4, 5}));
    EXPECT_TRUE((PointPair{{1, 2}, {3, 4}} == PointPair{{1, 2}, {3, 4}}));
    EXPECT_FALSE((PointPair{{1, 2}, {3, 4}} == PointPair{{3, 4}, {1, 2}}));
    EXPECT_TRUE((PointPair{{1, 2}, {1, 2}} == PointPair{{1, 2}, {1, 2}}));
}

TEST(hashing, PointSetKeepsCollidingPointsApartAndDuplicatesOnce) {
    PointSet set;
    // (3, 5) and (5, 3) both hash to 6, (7, 7) and (-4, -4) both to 0, yet each is a new key.
    EXPECT_TRUE(set.insert({3, 5}).second);
    EXPECT_TRUE(set.insert({5, 3}).second);
    EXPECT_TRUE(set.insert({7, 7}).second);
    EXPECT_TRUE(set.insert({-4, -4}).second);
    EXPECT_EQ(set.size(), 4u);
    EXPECT_FALSE(set.insert({3, 5}).second);
    EXPECT_EQ(set.size(), 4u);
    EXPECT_EQ(set.count({3, 5}), 1u);
    EXPECT_EQ(set.count({5, 3}), 1u);
    EXPECT_EQ(set.count({3, 6}), 0u);
    EXPECT_EQ(set.max_load_factor(), 1.0f);
}

TEST(hashing, CandidatePairSetKeepsBothOrdersOfAPair) {
    CandidatePairSet pairs;
    const PointPair ab{{1, 2}, {3, 4}};
    const PointPair ba{{3, 4}, {1, 2}};
    EXPECT_TRUE(pairs.insert(ab).second);
    // Both orders hash to 4, so it is equality that lets the reversed pair in.
    EXPECT_TRUE(pairs.insert(ba).second);
    EXPECT_EQ(pairs.size(), 2u);
    EXPECT_FALSE(pairs.insert(ab).second);
    EXPECT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs.count(ab), 1u);
    EXPECT_EQ(pairs.count(ba), 1u);
    EXPECT_EQ(pairs.count(PointPair{{1, 2}, {1, 2}}), 0u);
}

TEST(hashing, SubscriptInsertsButFindAndCountDoNot) {
    CoverageMap coverage;
    coverage[{1, 1}] = PointSet{{2, 2}, {3, 3}};
    EXPECT_EQ(coverage.count({9, 9}), 0u);
    EXPECT_EQ(coverage.find({9, 9}), coverage.end());
    EXPECT_EQ(coverage.size(), 1u);

    // Subscripting an absent key stores an empty set under it, so a mere lookup this way grows the
    // map from 1 to 2.
    const PointSet& added = coverage[{9, 9}];
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(coverage.size(), 2u);
    EXPECT_EQ(coverage.count({9, 9}), 1u);

    // A present key is returned as it is, without growth.
    EXPECT_EQ((coverage[{1, 1}].size()), 2u);
    EXPECT_EQ(coverage.size(), 2u);

    std::unordered_map<Point, NeighbourList, PointHasher> adjacency;
    EXPECT_EQ(adjacency.count({4, 4}), 0u);
    EXPECT_TRUE((adjacency[{4, 4}].empty()));
    EXPECT_EQ(adjacency.size(), 1u);
}

TEST(hashing, StoredValueStaysInPlaceWhileOtherKeysAreInserted) {
    // The search holds one sensor's set while lookups of other sensors insert keys.
    CoverageMap coverage;
    PointSet& held = coverage[{0, 0}];
    held.insert({1, 1});
    const PointSet* address = &held;
    // Growing to 2001 keys forces rehashes, which move no stored value in an unordered_map;
    // references stay valid, though iterators would not. No key here is (0, 0), so the held entry
    // is left alone.
    for (std::int32_t k = 1; k <= 2000; ++k) coverage[{k, -k}];
    EXPECT_EQ(&coverage.at({0, 0}), address);
    EXPECT_EQ(held.size(), 1u);
    EXPECT_EQ(held.count({1, 1}), 1u);
}
