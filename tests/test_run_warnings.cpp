// The texts of the warnings about suspect input and results.
#include "run/run_warnings.h"

#include <gtest/gtest.h>

#include "prep/adjacency.h"

TEST(RunWarnings, BoundaryPointsOutsideTheGraphAreCountedOnceAndTheFirstFewNamed) {
    const DistanceRows rows = {{{0, 0}, {1, 0}, 1, 1}, {{1, 0}, {0, 0}, 1, 1}};
    const AdjacencyMap adjacency = buildAdjacencyMap(rows);
    // Eight entries hold seven distinct points, as (7, 7) appears twice. Five of them have no rows
    // as a source: (7, 7), (-1, 2), (3, 3), (4, 4) and (5, 5). The warning names the first three
    // in file order and counts the other two.
    const PointList boundary = {{0, 0}, {7, 7}, {7, 7}, {1, 0}, {-1, 2}, {3, 3}, {4, 4}, {5, 5}};
    const BoundaryCoverage coverage = checkBoundaryCoverage(boundary, adjacency);
    EXPECT_EQ(coverage.distinctPoints, 7u);
    EXPECT_EQ(outsideBoundaryWarning(coverage, "b\r.csv"),
              "5 of the 7 boundary points in \"b\\r.csv\" are not source points of the graph and cover nothing, "
              "so an overlap of 0 with them means nothing: (7, 7), (-1, 2), (3, 3) and 2 more");
    EXPECT_EQ(outsideBoundaryWarning(checkBoundaryCoverage({{0, 0}, {1, 0}}, adjacency), "b.csv"), "");
}

TEST(RunWarnings, ShortListsAndSharedLocations) {
    // Source (0, 0) has two rows and (1, 0) has one. So K = 1 finds no short list, K = 2 finds one
    // and K = 3 finds both, which also switches the text to the plural.
    const DistanceRows rows = {{{0, 0}, {1, 0}, 1, 1}, {{0, 0}, {2, 0}, 1, 1}, {{1, 0}, {0, 0}, 1, 1}};
    const AdjacencyMap adjacency = buildAdjacencyMap(rows);
    EXPECT_EQ(shortListsWarning(adjacency, 1), "");
    EXPECT_EQ(shortListsWarning(adjacency, 2),
              "1 source point has fewer rows than the neighbourhood size K = 2, so its coverage is smaller than K "
              "and its overlaps read low");
    EXPECT_EQ(shortListsWarning(adjacency, 3).substr(0, 60),
              "2 source points have fewer rows than the neighbourhood size ");

    EXPECT_EQ(sharedLocationsWarning({{1, 1}, {2, 2}, {3, 3}}), "");
    // (5, -5) holds a single sensor and so is left out of the text.
    EXPECT_EQ(sharedLocationsWarning({{2, 2}, {1, 1}, {2, 2}, {5, -5}, {1, 1}, {2, 2}}),
              "the placement puts 3 sensors at (2, 2), 2 sensors at (1, 1); sensors at one location overlap "
              "completely");
}

TEST(RunWarnings, ReadNotesGiveOneTextPerKindInAFixedOrder) {
    IgnoredTextNotes notes;
    EXPECT_TRUE(readNoteWarnings(notes, "g.csv").empty());
    notes.infinite = FieldNote{1, 7, "qem", "inf", "inf"};
    notes.hexadecimal = FieldNote{3, 4, "linear", "0x10", "16"};
    notes.headerReadsAsNumbers = true;
    notes.headerText = "1,2\r";
    const std::vector<std::string> texts = readNoteWarnings(notes, "g\t.csv");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0],
              "3 distance fields in g\\t.csv are written as a hexadecimal number and read as such; the first: line 4, "
              "column linear: \"0x10\" read as 16");
    EXPECT_EQ(texts[1],
              "1 distance field in g\\t.csv is infinite, taken as an unreachable target: line 7, column qem: \"inf\" "
              "read as inf");
    EXPECT_EQ(texts[2],
              "the first line of \"g\\t.csv\", \"1,2\\r\", reads as numbers in every field, yet it was taken as the "
              "header and not read as data; if the file has no header line, add one");
}

TEST(RunWarnings, IndexTooLargeNamesTheLimitItMet) {
    // The sizes are in bytes: 3 shifted left by 30 is 3 GiB, printed as 3.0. The 64-bit operand is
    // needed because the value does not fit a 32-bit int. The final true marks the limit as the
    // machine's memory; clearing it below changes the wording to a limit set on the process.
    IndexTooLarge tooLarge{123456, std::uint64_t{3} << 30, std::uint64_t{2} << 30, true};
    EXPECT_EQ(indexTooLargeMessage(tooLarge, "g.zst"),
              "the graph file \"g.zst\" holds more rows than fit: after 123456 rows its adjacency index would need "
              "about 3.0 GiB, more than this machine's 2.0 GiB of memory; the run was stopped before memory ran out "
              "(a boundary file does not make the index smaller)");
    tooLarge.limitIsTheMachines = false;
    EXPECT_NE(indexTooLargeMessage(tooLarge, "g.zst").find("more than the memory limit of 2.0 GiB set on this process"),
              std::string::npos);
}
