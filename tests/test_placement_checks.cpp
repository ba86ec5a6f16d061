// Checks of a reported placement: sensors off the boundary, and why the search's placement is no start for the optimiser.
#include "run/placement_checks.h"

#include <gtest/gtest.h>

#include <string>

// The checks compare whole messages, so a sensor counts as off the boundary just when its exact
// point is missing from the list, and a placement with no such sensor gives an empty string, not a
// message with a count of zero.
TEST(PlacementChecks, SensorsOffTheBoundaryAreCountedAndTheFirstFewNamed) {
    const PointList boundary = {{0, 0}, {1, 0}, {2, 0}};
    EXPECT_EQ(offBoundarySensorsWarning({{0, 0}, {2, 0}}, boundary, placementSubject(false)), "");
    // Both warnings end in this text whichever subject opens them, so a change of its wording has
    // to be made here too.
    const std::string rest =
        "; the search starts from the highest-ranked source points and moves only the sensors it replaces; "
        "--optimise places every sensor on a boundary point";
    // Only (5, 5) is missing from the three boundary points, hence 1 of 2. The flag of
    // placementSubject picks the opening words: false gives "the placement".
    EXPECT_EQ(offBoundarySensorsWarning({{0, 0}, {5, 5}}, boundary, placementSubject(false)),
              "the placement puts 1 of its 2 sensors at locations that are not boundary points: (5, 5)" + rest);
    // Every sensor counts, also two at one location; three are named.
    EXPECT_EQ(
        offBoundarySensorsWarning({{7, 7}, {0, 0}, {-1, 3}, {7, 7}, {8, 8}, {9, 9}}, boundary, placementSubject(true)),
        "the search's placement, which --optimise replaced, puts 5 of its 6 sensors at locations that are not "
        "boundary points: (7, 7), (-1, 3), (7, 7) and 2 more" +
            rest);
}

// An empty reason means that the optimiser could start from the placement. Otherwise the reasons
// are joined with "; " in a fixed order: locations not allowed, kept locations missing, shared
// locations.
TEST(PlacementChecks, ASearchPlacementTheOptimiserCannotStartFromSaysWhy) {
    const PointList candidates = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    const std::string start = "the search's placement is not one the optimiser could start from: ";
    const std::string end = "; so the optimised placement may have a larger overlap than the search's";
    // boundaryGiven changes no verdict in these cases, only the words in brackets that say which
    // points the optimiser may use.
    struct Case {
        const char* name;
        PointList searched;
        PointList kept;
        bool boundaryGiven;
        std::string reason;
    };
    // In the last case (9, 9) is no candidate, the kept (0, 0) is absent and (1, 0) appears twice,
    // so one placement triggers all three reasons.
    const Case cases[] = {
        {"valid", {{0, 0}, {3, 0}}, {{3, 0}}, true, ""},
        {"off the candidates, with a boundary",
         {{0, 0}, {9, 9}},
         {},
         true,
         start +
             "it puts 1 sensor at a location the optimiser may not use (only boundary points that are source "
             "points): (9, 9)" +
             end},
        {"off the candidates, without",
         {{8, 8}, {9, 9}},
         {},
         false,
         start + "it puts 2 sensors at locations the optimiser may not use (only source points): (8, 8), (9, 9)" + end},
        {"kept location missing",
         {{0, 0}, {1, 0}},
         {{2, 0}, {3, 0}},
         true,
         start + "it lacks 2 of the kept locations: (2, 0), (3, 0)" + end},
        {"shared location",
         {{1, 0}, {1, 0}},
         {},
         true,
         start + "it puts two or more sensors at one location, where the optimiser places each at its own" + end},
        {"every reason at once",
         {{1, 0}, {1, 0}, {9, 9}},
         {{0, 0}},
         true,
         start +
             "it puts 1 sensor at a location the optimiser may not use (only boundary points that are source "
             "points): (9, 9); it lacks 1 of the kept locations: (0, 0); it puts two or more sensors at one "
             "location, where the optimiser places each at its own" +
             end},
    };
    for (const Case& c : cases) {
        // The count is taken from the placement itself, so no case here has a number of sensors
        // that differs from the one asked for.
        const auto count = static_cast<std::int32_t>(c.searched.size());
        EXPECT_EQ(notComparableReason(c.searched, count, candidates, c.kept, c.boundaryGiven), c.reason) << c.name;
    }
}
