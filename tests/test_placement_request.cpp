// The rules of a placement request: each value's range, kept locations
// without the optimiser, the count, and the messages they give.
#include "run/placement_request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "run/run_failure.h"

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Shared start of the refusals for the default option name. Each case appends the refused value in
// its quotes. The --optimize case spells its whole message out, because the option's name sits
// inside this text.
const std::string timeLimit = "the time limit of --optimise must be a number of seconds above 0 and at most 1e9: ";

}  // namespace

TEST(PlacementRequest, NumbersAreQuotedInTheirShortestSpelling) {
    struct Case {
        double value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {2e9, "2e9"},
        {1.5e9, "1.5e9"},
        {60, "60"},
        {0.25, "0.25"},
        {1e-5, "1e-5"},
        {1000000001, "1000000001"},
        {-1, "-1"},
        {0, "0"},
        {infinity, "inf"},
        {-infinity, "-inf"},
        {std::nan(""), "nan"},
    };
    // The comparison is on text, so nan can stand in the table like the other values; as a double
    // it would not even equal itself. 1000000001 keeps its ten digits because an exponent could
    // not shorten it, while 2e9 replaces ten digits with three characters.
    for (const Case& c : cases) EXPECT_EQ(numberText(c.value), c.text) << c.text;
}

TEST(PlacementRequest, EachRuleRefusesWhatIsOutOfItsRange) {
    struct Case {
        const char* name;
        std::string problem;
        std::string expected;  // empty: the value is fine
    };
    // Each problem is worked out while the table is built, and an accepted value gives the empty
    // text. The time range is open at 0 and closed at 1e9: 1e-300 and 1e9 pass, 0 and 2e9 do not.
    // Nan needs its own case because every ordering comparison with it is false. A spelling passed
    // as second argument is quoted instead of the number, so 0 given as "000" shows "000", and an
    // empty spelling still counts as given.
    const std::vector<Case> cases = {
        {"one thread", ruleProblem([] { requireThreads(1); }), ""},
        {"256 threads", ruleProblem([] { requireThreads(256); }), ""},
        {"no thread", ruleProblem([] { requireThreads(0); }), "the value of --threads must be from 1 to 256: \"0\""},
        {"257 threads", ruleProblem([] { requireThreads(257); }),
         "the value of --threads must be from 1 to 256: \"257\""},
        {"negative threads", ruleProblem([] { requireThreads(-3); }),
         "the value of --threads must be from 1 to 256: \"-3\""},
        {"threads as spelled", ruleProblem([] { requireThreads(0, "000"); }),
         "the value of --threads must be from 1 to 256: \"000\""},
        {"a second", ruleProblem([] { requireOptimiseSeconds(1); }), ""},
        {"1e9 seconds", ruleProblem([] { requireOptimiseSeconds(1e9); }), ""},
        {"a tiny limit", ruleProblem([] { requireOptimiseSeconds(1e-300); }), ""},
        {"2e9 seconds", ruleProblem([] { requireOptimiseSeconds(2e9); }), timeLimit + "\"2e9\""},
        {"no time", ruleProblem([] { requireOptimiseSeconds(0); }), timeLimit + "\"0\""},
        {"negative time", ruleProblem([] { requireOptimiseSeconds(-1); }), timeLimit + "\"-1\""},
        {"infinite time", ruleProblem([] { requireOptimiseSeconds(infinity); }), timeLimit + "\"inf\""},
        {"not a number", ruleProblem([] { requireOptimiseSeconds(std::nan("")); }), timeLimit + "\"nan\""},
        {"as spelled, other option", ruleProblem([] { requireOptimiseSeconds(std::nan(""), "soon", "--optimize"); }),
         "the time limit of --optimize must be a number of seconds above 0 and at most 1e9: \"soon\""},
        {"spelled empty", ruleProblem([] { requireOptimiseSeconds(std::nan(""), ""); }), timeLimit + "\"\""},
        {"keep with the optimiser", ruleProblem([] { requireKeepWithOptimise(true, true); }), ""},
        {"no keep", ruleProblem([] { requireKeepWithOptimise(false, false); }), ""},
        {"keep without the optimiser", ruleProblem([] { requireKeepWithOptimise(true, false); }),
         "the option --keep needs --optimise"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.problem, c.expected) << c.name;
}

// The order of the rules is fixed by requests that break two at once: one generator with 0 threads
// reports the count, and 257 threads with a limit of 2e9 reports the threads.
TEST(PlacementRequest, TheCheckStopsOnTheFirstProblemOfAWholeRequest) {
    PlacementRequest fine;
    fine.generatorCount = 4;
    struct Case {
        const char* name;
        PlacementRequest request;
        std::string message;  // empty: accepted
        bool aboutTheCount = false;
    };
    std::vector<Case> cases;
    cases.push_back({"defaults with a count", fine, ""});
    // Each push_back stores a copy of r, so later changes leave earlier cases alone. Resetting r
    // to fine drops the faults of the case before.
    PlacementRequest r = fine;
    r.generatorCount = 1;
    r.threads = 0;
    cases.push_back(
        {"the count comes first", r, "the number of generators is 1; enter a whole number of at least 2", true});
    r = fine;
    r.threads = 257;
    r.optimise = true;
    r.optimiseSeconds = 2e9;
    cases.push_back({"threads before the time limit", r, "the value of --threads must be from 1 to 256: \"257\""});
    r = fine;
    r.optimiseSeconds = 2e9;
    cases.push_back({"a time limit without the optimiser is not looked at", r, ""});
    // r is not reset here: the optimiser switch is the only difference from the accepted case
    // before, so it alone brings the 2e9 limit into the check.
    r.optimise = true;
    cases.push_back({"the time limit with the optimiser", r, timeLimit + "\"2e9\""});
    r = fine;
    r.keepPath = "keep.csv";
    cases.push_back({"a keep file without the optimiser", r, "the option --keep needs --optimise"});
    r = fine;
    // The list is empty on purpose. Giving one at all needs the optimiser, however many points it
    // holds.
    r.keptPoints = PointList{};
    cases.push_back({"kept points without the optimiser", r, "the option --keep needs --optimise"});
    // The time limit keeps its default while the optimiser is on, so acceptance also shows that
    // the default lies within the allowed range.
    r.optimise = true;
    r.threads = 256;
    cases.push_back({"kept points with the optimiser", r, ""});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            checkPlacementRequest(c.request);
            // Reached only when nothing was thrown, so a case that expects a message fails here. A
            // wrongly refused case fails in the handler instead, where its empty message is
            // compared with the one thrown.
            EXPECT_EQ(c.message, "") << "accepted";
        } catch (const RunStop& stop) {
            EXPECT_EQ(stop.what(), c.message);
            EXPECT_EQ(stop.kind(), ErrorKind::invalidInput);
            EXPECT_EQ(stop.exitStatus(), exitInvalidInput);
            EXPECT_EQ(stop.aboutTheCount(), c.aboutTheCount);
        }
    }
}

TEST(PlacementRequest, ThreadsNotGivenAreTheMachines) {
    PlacementRequest request;
    // The machine's own count varies from host to host, so only its lower bound can be tested. A
    // given count, 3 here, comes back unchanged.
    EXPECT_GE(requestThreads(request), 1u);
    request.threads = 3;
    EXPECT_EQ(requestThreads(request), 3u);
}
