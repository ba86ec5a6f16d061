#include "prep/adjacency.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::uint64_t estimateAverageEntriesPerPoint(const DistanceRows& rows) {
    const double root = std::round(std::sqrt(static_cast<double>(rows.size())));
    return static_cast<std::uint64_t>(root) - 1u;
}

double calculate_mean2(const NeighbourList& entries) {
    if (entries.empty()) return 0.0;
    double sum = 0.0;
    for (const NeighbourEntry& entry : entries) sum += entry.qemDistance;
    return sum / static_cast<double>(entries.size());
}

AdjacencyMap buildAdjacencyMap(const DistanceRows& rows) {
    const std::uint64_t estimate = estimateAverageEntriesPerPoint(rows);
    AdjacencyMap adjacency;
    // With no rows the estimate wraps; there is nothing to reserve for.
    if (estimate != std::numeric_limits<std::uint64_t>::max()) adjacency.reserve(estimate);
    // Rows from one source point usually come together: the map is looked up
    // once per run of equal sources. A reference to a mapped value stays valid
    // when the map rehashes.
    NeighbourList* list = nullptr;
    Point current;
    for (const DistanceRow& row : rows) {
        if (list == nullptr || !(row.from == current)) {
            current = row.from;
            list = &adjacency[current];
            if (list->empty() && estimate > 0) list->reserve(estimate);
        }
        list->push_back(NeighbourEntry{row.to, row.qemDistance, row.linearDistance});
    }
    return adjacency;
}

RankedPoints rankPoints(const AdjacencyMap& adjacency) {
    RankedPoints ranked;
    for (const auto& [point, entries] : adjacency) {
        ranked.push_back(RankedPoint{point, calculate_mean2(entries)});
    }
    std::sort(ranked.begin(), ranked.end(), [](const RankedPoint& a, const RankedPoint& b) {
        return a.meanQemDistance > b.meanQemDistance;
    });
    return ranked;
}
