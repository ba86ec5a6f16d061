/*
 * Groups distance rows by source point, then derives the ranking, the coverage sets and single
 * distances from those lists. buildCoverageMap reorders the lists it is given, so rank first if
 * the means must add up in row order.
 */
#include "support/literal_prep.h"

#include <algorithm>
#include <limits>

#include "prep/adjacency.h"
#include "prep/coverage.h"

namespace literal {

AdjacencyMap buildAdjacencyMap(const DistanceRows& rows) {
    const std::uint64_t estimate = estimateAverageEntriesPerPoint(rows);
    AdjacencyMap adjacency;
    // No rows give the largest 64-bit value as the estimate, which cannot be reserved; 100 rows
    // give 9.
    if (estimate != std::numeric_limits<std::uint64_t>::max()) adjacency.reserve(estimate);
    for (const DistanceRow& row : rows) {
        adjacency[row.from].push_back(NeighbourEntry{row.to, row.qemDistance, row.linearDistance});
    }
    return adjacency;
}

RankedPoints rankPoints(const AdjacencyMap& adjacency) {
    RankedPoints ranked;
    for (const auto& [point, entries] : adjacency) ranked.push_back(RankedPoint{point, calculate_mean2(entries)});
    // Points with equal means come out in an order that std::sort leaves open.
    std::sort(ranked.begin(), ranked.end(),
              [](const RankedPoint& a, const RankedPoint& b) { return a.meanQemDistance > b.meanQemDistance; });
    return ranked;
}

CoverageMap buildCoverageMap(AdjacencyMap& adjacency, std::int32_t generatorCount) {
    CoverageMap coverage;
    if (adjacency.empty()) return coverage;
    const std::uint64_t neighbourhoodSize = coverageNeighbourhoodSize(adjacency.size(), generatorCount);
    for (auto& [point, entries] : adjacency) {
        std::sort(entries.begin(), entries.end(),
                  [](const NeighbourEntry& a, const NeighbourEntry& b) { return a.qemDistance < b.qemDistance; });
        PointSet covered;
        // A short list is taken whole. Repeated entries use up places: b, b, c with a size of 2
        // covers b alone.
        const std::uint64_t taken = std::min<std::uint64_t>(neighbourhoodSize, entries.size());
        for (std::uint64_t k = 0; k < taken; ++k) covered.insert(entries[k].neighbour);
        coverage[point] = std::move(covered);
    }
    return coverage;
}

double matrixCell(const AdjacencyMap& adjacency, const Point& from, const Point& to, bool linear) {
    const auto found = adjacency.find(from);
    if (found == adjacency.end()) return 0;
    for (const NeighbourEntry& entry : found->second) {
        // After buildCoverageMap the first match is the one with the smallest qem distance, before
        // it the earliest row.
        if (entry.neighbour == to) return linear ? entry.linearDistance : entry.qemDistance;
    }
    return 0;
}

}  // namespace literal

// A point whose list is empty contributes no row, so it is lost in the copy.
AdjacencyMap compactCopy(const literal::AdjacencyMap& lists) {
    DistanceRows rows;
    for (const auto& [point, entries] : lists) {
        for (const NeighbourEntry& entry : entries) {
            rows.push_back(DistanceRow{point, entry.neighbour, entry.qemDistance, entry.linearDistance});
        }
    }
    return buildAdjacencyMap(rows);
}
