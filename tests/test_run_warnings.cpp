// The texts of the warnings about suspect input and results.
#include "run/run_warnings.h"

#include <gtest/gtest.h>

#include "prep/adjacency.h"

TEST(RunWarnings, BoundaryPointsOutsideTheGraphAreCountedOnceAndTheFirstFewNamed) {
    const DistanceRows rows = {{{0, 0}, {1, 0}, 1, 1}, {{1, 0}, {0, 0}, 1, 1}};
    const AdjacencyMap adjacency = buildAdjacencyMap(rows);
    const PointList boundary = {{0, 0}, {7, 7}, {7, 7}, {1, 0}, {-1, 2}, {3, 3}, {4, 4}, {5, 5}};
    const BoundaryCoverage coverage = checkBoundaryCoverage(boundary, adjacency);
    EXPECT_EQ(coverage.distinctPoints, 7u);
    EXPECT_EQ(outsideBoundaryWarning(coverage, "b\r.csv"),
              "5 of the 7 boundary points in \"b\\r.csv\" are not source points of the graph and cover nothing, "
              "so an overlap of 0 with them means nothing: (7, 7), (-1, 2), (3, 3) and 2 more");
    EXPECT_EQ(outsideBoundaryWarning(checkBoundaryCoverage({{0, 0}, {1, 0}}, adjacency), "b.csv"), "");
}

TEST(RunWarnings, ShortListsAndSharedLocations) {
    const DistanceRows rows = {{{0, 0}, {1, 0}, 1, 1}, {{0, 0}, {2, 0}, 1, 1}, {{1, 0}, {0, 0}, 1, 1}};
    const AdjacencyMap adjacency = buildAdjacencyMap(rows);
    EXPECT_EQ(shortListsWarning(adjacency, 1), "");
    EXPECT_EQ(shortListsWarning(adjacency, 2),
              "1 source point has fewer rows than the neighbourhood size K = 2, so its coverage is smaller than K "
              "and its overlaps read low");
    EXPECT_EQ(shortListsWarning(adjacency, 3).substr(0, 60),
              "2 source points have fewer rows than the neighbourhood size ");

    EXPECT_EQ(sharedLocationsWarning({{1, 1}, {2, 2}, {3, 3}}), "");
    EXPECT_EQ(sharedLocationsWarning({{2, 2}, {1, 1}, {2, 2}, {5, -5}, {1, 1}, {2, 2}}),
              "the placement puts 3 sensors at (2, 2), 2 sensors at (1, 1); sensors at one location overlap "
              "completely");
}
