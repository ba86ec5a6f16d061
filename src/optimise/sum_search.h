// Simulated annealing lowering the count sum of a placement while its largest count stays within a threshold.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "optimise/placement_problem.h"
#include "optimise/work_limit.h"

struct SumSearchBudget {
    std::uint64_t moves = 0;  // proposed moves at most
    // Work units at most: one per proposed move and one per candidate updated
    // after an accepted move, so that the time stays bounded however many
    // candidates there are.
    std::uint64_t work = 0;
    std::uint64_t stallCycles = 0;  // stop after this many cooling cycles without a better best
};

struct SumSearchOutcome {
    std::vector<std::uint32_t> best;  // candidate indices, kept ones included
    PlacementScore bestScore;
    std::uint64_t moves = 0;  // proposed
    std::uint64_t work = 0;
    std::uint64_t chains = 0;  // chains begun after the first
    bool timedOut = false;
};

// Reports the fraction of the work budget used, from 0 to 1; may be empty.
using SumSearchProgress = std::function<void(double)>;

// The threshold is the start's largest count. A move replaces a non-kept
// member by a non-member: mostly one of the candidates sharing the most
// points with the member (a small step), now and then any candidate. Its cost
// is the change of the count sum plus a penalty per point by which pairs
// exceed the threshold, so that the walk may cross placements above it to
// reach others within it. A move that raises the cost by d is accepted with
// probability exp(-d / T); T falls geometrically from the threshold to an
// eighth of it in each cooling cycle, and the cycles follow one another from
// the current placement. The best placement within the threshold is kept.
// Every random choice comes from a fixed generator seeded with seed, so the
// outcome depends on the arguments only (not on the clock, unless limit cuts
// it short). start must be a valid placement; the outcome is never worse.
SumSearchOutcome lowerCountSum(const PlacementProblem& problem, const std::vector<std::uint32_t>& start,
                               const SumSearchBudget& budget, std::uint64_t seed, WorkLimit& limit,
                               const SumSearchProgress& progress);
