// The work budgets for a time limit: the same up to the default limit, then
// growing in proportion, saturating, and the fixed ones left alone.
#include "optimise/time_budgets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// Checks how budgetsForTimeLimit scales the work budgets with the time limit. A table pairs each
// listed budget with whether it grows, and both tests walk that table through member pointers, so
// one loop can compare the same budget in the given, computed and default sets. The first test
// checks exact factors, the second the behaviour at very long limits.
struct Field {
    const char* name;
    std::uint64_t OptimiserBudgets::*member;
    bool grows;
};

// A budget left out of this table escapes the loops of both tests, so a new one needs a row here
// with the right flag.
const std::vector<Field> fields = {
    {"improveIterations", &OptimiserBudgets::improveIterations, true},
    {"improveStall", &OptimiserBudgets::improveStall, true},
    {"improveEvaluations", &OptimiserBudgets::improveEvaluations, true},
    {"proofWork", &OptimiserBudgets::proofWork, true},
    {"proofReferenceCandidates", &OptimiserBudgets::proofReferenceCandidates, false},
    {"climbAttemptWork", &OptimiserBudgets::climbAttemptWork, true},
    {"earlyProofWork", &OptimiserBudgets::earlyProofWork, false},
    {"fewCandidates", &OptimiserBudgets::fewCandidates, false},
    {"fewCandidatesEarlyProofWork", &OptimiserBudgets::fewCandidatesEarlyProofWork, false},
    {"sumIterations", &OptimiserBudgets::sumIterations, true},
    {"sumWork", &OptimiserBudgets::sumWork, true},
    {"sumStall", &OptimiserBudgets::sumStall, true},
    {"exactSumWork", &OptimiserBudgets::exactSumWork, true},
    {"disjointWork", &OptimiserBudgets::disjointWork, true},
};

}  // namespace

TEST(timeBudgets, GrowInProportionBeyondTheDefaultLimitOnly) {
    OptimiserBudgets given;  // defaults, and one budget of 0 that must stay 0
    given.sumIterations = 0;
    // The factor is seconds / 60 but at least 1: 90 s gives 1.5, while 0.5 s still gives 1.0 and
    // not a shrunken budget.
    const struct {
        double seconds;
        double factor;  // expected multiplier of the budgets that grow
    } cases[] = {{0.5, 1.0}, {60.0, 1.0}, {59.999, 1.0}, {90.0, 1.5}, {240.0, 4.0}, {300.0, 5.0}, {3600.0, 60.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s");
        const OptimiserBudgets budgets = budgetsForTimeLimit(given, c.seconds);
        for (const Field& f : fields) {
            SCOPED_TRACE(f.name);
            const std::uint64_t base = given.*f.member;
            const double factor = f.grows ? c.factor : 1.0;
            // The product is cut, not rounded, to an integer. Going through double is exact only
            // for bases up to 2^53, so much larger ones would not suit this comparison.
            EXPECT_EQ(budgets.*f.member, static_cast<std::uint64_t>(static_cast<double>(base) * factor));
        }
        // The same value gives the same budgets.
        const OptimiserBudgets again = budgetsForTimeLimit(given, c.seconds);
        for (const Field& f : fields) EXPECT_EQ(again.*f.member, budgets.*f.member) << f.name;
    }
}

TEST(timeBudgets, HugeLimitsSaturateAndNeverShrinkABudget) {
    OptimiserBudgets given;
    // The factor at 1e9 s is about 16.7 million, so even half the maximum overflows 64 bits and
    // has to stop at the maximum.
    given.proofWork = std::numeric_limits<std::uint64_t>::max() / 2;
    given.sumWork = std::numeric_limits<std::uint64_t>::max();
    const OptimiserBudgets budgets = budgetsForTimeLimit(given, 1e9);
    EXPECT_EQ(budgets.proofWork, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(budgets.sumWork, std::numeric_limits<std::uint64_t>::max());
    // About 6.67e12, far below the 64-bit maximum, so this budget must still be scaled exactly.
    EXPECT_EQ(budgets.improveIterations, static_cast<std::uint64_t>(400000.0 * (1e9 / 60.0)));
    const OptimiserBudgets defaults;
    for (const double seconds : {61.0, 1e3, 1e6, 1e9}) {
        const OptimiserBudgets grown = budgetsForTimeLimit(defaults, seconds);
        // Not strictly greater, because the fixed budgets stay equal and a small one may gain less
        // than 1 at 61 s.
        for (const Field& f : fields) EXPECT_GE(grown.*f.member, defaults.*f.member) << f.name << " at " << seconds;
    }
}
