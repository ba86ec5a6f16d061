#include "optimise/placement_problem.h"

#include <algorithm>

PlacementScore scoreOf(const PlacementProblem& problem, const std::vector<std::uint32_t>& members) {
    PlacementScore score;
    for (std::size_t i = 0; i < members.size(); ++i) {
        for (std::size_t j = i + 1; j < members.size(); ++j) {
            const std::uint32_t count = pairCount(problem, members[i], members[j]);
            score.maximum = std::max(score.maximum, count);
            score.sum += count;
        }
    }
    return score;
}
