// Repeated targets in a source point's list: counted, with the first source and target.
#include "prep/duplicate_targets.h"

#include <gtest/gtest.h>

#include "prep/adjacency.h"

namespace {

DistanceRow row(int fromX, int toX, double qem = 1.0) { return DistanceRow{{fromX, 0}, {toX, 0}, qem, 1.0}; }

}  // namespace

TEST(duplicate_targets, NoneInAGraphWithoutRepeatedPairs) {
    // The same target under different sources, and a source listing itself, are not repeats.
    const AdjacencyMap adjacency = buildAdjacencyMap({row(0, 1), row(0, 2), row(1, 2), row(2, 2), row(1, 0)});
    const DuplicateTargets found = findDuplicateTargets(adjacency);
    EXPECT_EQ(found.repeatedRows, 0u);
    EXPECT_EQ(found.sourcesAffected, 0u);
    EXPECT_EQ(findDuplicateTargets(buildAdjacencyMap({})).repeatedRows, 0u);
}

TEST(duplicate_targets, RepeatsAreCountedPerRowWithTheFirstSourceInFileOrder) {
    // Source 5's rows are split in two runs; its second run repeats target 1
    // twice. Source 3 repeats target 4 once, with a different distance.
    const AdjacencyMap adjacency = buildAdjacencyMap(
        {row(5, 1), row(5, 2), row(3, 4), row(3, 6), row(3, 4, 2.0), row(5, 1), row(5, 7), row(5, 1), row(5, 2)});
    const DuplicateTargets found = findDuplicateTargets(adjacency);
    EXPECT_EQ(found.repeatedRows, 4u);
    EXPECT_EQ(found.sourcesAffected, 2u);
    // Source 5 comes first in the file; its first repeated target is 1, in 3 rows.
    EXPECT_EQ(found.firstSource, (Point{5, 0}));
    EXPECT_EQ(found.firstTarget, (Point{1, 0}));
    EXPECT_EQ(found.firstCount, 3u);
}
