#include "prep/coverage.h"

#include <algorithm>
#include <cmath>
#include <utility>

std::uint64_t coverageNeighbourhoodSize(std::uint64_t sourcePointCount, std::int32_t generatorCount) {
    const std::uint64_t difference =
        sourcePointCount - static_cast<std::uint64_t>(static_cast<std::int64_t>(generatorCount));
    return static_cast<std::uint64_t>(
        std::floor(static_cast<double>(difference) / static_cast<double>(generatorCount)));
}

CoverageMap buildCoverageMap(AdjacencyMap& adjacency, std::int32_t generatorCount) {
    CoverageMap coverage;
    if (adjacency.empty()) return coverage;
    const std::uint64_t neighbourhoodSize = coverageNeighbourhoodSize(adjacency.size(), generatorCount);
    for (auto& [point, entries] : adjacency) {
        std::sort(entries.begin(), entries.end(), [](const NeighbourEntry& a, const NeighbourEntry& b) {
            return a.qemDistance < b.qemDistance;
        });
        PointSet covered;
        const std::uint64_t taken = std::min<std::uint64_t>(neighbourhoodSize, entries.size());
        for (std::uint64_t k = 0; k < taken; ++k) covered.insert(entries[k].neighbour);
        coverage[point] = std::move(covered);
    }
    return coverage;
}
