// The optimiser's work budgets for a time limit: the defaults fit the default
// limit, and a longer limit buys proportionally more work.
#pragma once

#include "optimise/optimiser.h"

// The limit the budgets of OptimiserBudgets are sized for (on two threads).
inline constexpr double budgetReferenceSeconds = 60.0;

// The budgets of base for a limit of `seconds`: unchanged up to
// budgetReferenceSeconds (a shorter limit only caps them), beyond it every
// budget of a phase that goes on while it finds or proves more (the swaps and
// their stall, the exact searches' words, the annealing's moves, work and
// stall, the exact count-sum search's work) multiplied by seconds /
// budgetReferenceSeconds, rounded down, saturating. The opening's early
// attempt and the candidate count that sizes the exact budgets stay as they
// are. It depends on the value alone, never on the machine or the thread
// count, so one limit gives one answer everywhere.
OptimiserBudgets budgetsForTimeLimit(const OptimiserBudgets& base, double seconds);
