// The optimiser's problem over candidate indices: pair counts, sensors, kept locations, objective.
#pragma once

#include <cstdint>
#include <vector>

#include "search/overlap_table.h"

// Candidate i is location i of the count table (the candidates are distinct,
// so the table keeps their order). kept holds candidate indices that every
// placement must contain.
struct PlacementProblem {
    const OverlapTable* table = nullptr;
    std::uint32_t candidateCount = 0;
    std::uint32_t sensors = 0;
    std::vector<std::uint32_t> kept;
    std::vector<bool> isKept;  // per candidate
};

// The objective, compared lexicographically: the largest pair count, then the
// sum of the counts of all pairs.
struct PlacementScore {
    std::uint32_t maximum = 0;
    std::uint64_t sum = 0;
};

inline bool operator==(const PlacementScore& a, const PlacementScore& b) {
    return a.maximum == b.maximum && a.sum == b.sum;
}

// True when a is strictly better than b.
inline bool betterScore(const PlacementScore& a, const PlacementScore& b) {
    return a.maximum != b.maximum ? a.maximum < b.maximum : a.sum < b.sum;
}

inline std::uint32_t pairCount(const PlacementProblem& problem, std::uint32_t a, std::uint32_t b) {
    return overlapCount(*problem.table, a, b);
}

// Score of a set of distinct candidates, over all its pairs.
PlacementScore scoreOf(const PlacementProblem& problem, const std::vector<std::uint32_t>& members);
