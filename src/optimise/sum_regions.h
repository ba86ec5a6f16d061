// Lowers the count sum by re-placing small groups of nearby sensors exactly, the others held in place.
#pragma once

#include <cstdint>
#include <vector>

#include "optimise/placement_problem.h"
#include "optimise/work_limit.h"

struct SumRegionsBudget {
    std::uint32_t groupSize = 6;         // sensors re-placed together
    std::uint64_t groupWork = 20000000;  // work of the exact search of one group at most
    std::uint64_t work = 2000000000;     // work of all the groups at most
};

struct SumRegionsOutcome {
    std::vector<std::uint32_t> best;  // candidate indices, kept ones included
    PlacementScore bestScore;
    std::uint64_t groups = 0;  // groups searched
    std::uint64_t work = 0;
    bool timedOut = false;
};

// Around each movable sensor in turn, the group of it and the groupSize - 1
// movable sensors nearest to it (those whose coverage sets meet the most
// candidates' coverage sets that its own meets) is taken out, and the exact
// search puts groupSize sensors back with the others held in place, within
// the start's largest count, for the smallest count sum. A smaller sum is
// taken at once and the round starts again; it ends after a round without
// one, or when the work is used up. Deterministic: the outcome depends on the
// arguments only (unless limit cuts it short). start must be a valid
// placement; the outcome is never worse.
SumRegionsOutcome lowerCountSumByGroups(const PlacementProblem& problem, const std::vector<std::uint32_t>& start,
                                        const SumRegionsBudget& budget, WorkLimit& limit);
