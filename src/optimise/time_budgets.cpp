#include "optimise/time_budgets.h"

#include <cstdint>
#include <limits>

namespace {

// value x factor in double arithmetic (correctly rounded on every IEEE
// machine, so the same everywhere), rounded down, at most the largest count.
std::uint64_t scaled(std::uint64_t value, double factor) {
    const double product = static_cast<double>(value) * factor;
    // 2^64 is the first double above every std::uint64_t.
    constexpr double beyond = 18446744073709551616.0;
    if (!(product < beyond)) return std::numeric_limits<std::uint64_t>::max();
    const auto result = static_cast<std::uint64_t>(product);
    return result < value ? value : result;  // never below the base, whatever the rounding
}

}  // namespace

OptimiserBudgets budgetsForTimeLimit(const OptimiserBudgets& base, double seconds) {
    if (!(seconds > budgetReferenceSeconds)) return base;
    const double factor = seconds / budgetReferenceSeconds;
    OptimiserBudgets budgets = base;
    for (std::uint64_t* budget : {&budgets.improveIterations, &budgets.improveStall, &budgets.improveEvaluations,
                                  &budgets.proofWork, &budgets.climbAttemptWork, &budgets.sumIterations,
                                  &budgets.sumWork, &budgets.sumStall, &budgets.exactSumWork, &budgets.disjointWork}) {
        *budget = scaled(*budget, factor);
    }
    return budgets;
}
