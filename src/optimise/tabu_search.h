// Swap-move tabu search over placements: lowering the largest pair count.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "optimise/placement_problem.h"
#include "optimise/work_limit.h"

struct TabuBudget {
    std::uint64_t iterations = 0;       // swaps at most
    std::uint64_t stallIterations = 0;  // stop after this many swaps without a better best
};

struct TabuOutcome {
    std::vector<std::uint32_t> best;  // candidate indices, kept ones included
    PlacementScore bestScore;
    std::uint64_t iterations = 0;
    double secondsAtBestMaximum = 0.0;  // when the best maximum was first reached (WorkLimit seconds)
    bool timedOut = false;
};

// Reports the fraction of the iteration budget used, from 0 to 1; may be empty.
using TabuProgress = std::function<void(double)>;

// Threshold formulation: with a target t, a placement's excess is the sum over
// its pairs of max(0, count - t). Each iteration makes the non-tabu swap (one
// non-kept member out, one non-member in) that gives the smallest excess, then
// the smallest count sum; ties are broken by a fixed pseudo-random sequence.
// Whenever the excess reaches 0 the placement is recorded and t becomes its
// largest count minus 1. Stops when the best maximum reaches floorMaximum
// (nothing lower exists), or at the budget. start must be a valid placement;
// the outcome is never worse than it.
TabuOutcome lowerMaximum(const PlacementProblem& problem, const std::vector<std::uint32_t>& start,
                         std::uint32_t floorMaximum, const TabuBudget& budget, std::uint64_t seed, WorkLimit& limit,
                         const TabuProgress& progress);
