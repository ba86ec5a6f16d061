#include "search/coverage_figures.h"

std::uint64_t coveredPointCount(const CoverageMap& coverage, const PointList& locations) {
    // The largest set alone is counted without copying; only the others'
    // points go through the set of the ones already counted.
    const PointSet* largest = nullptr;
    for (const Point& location : locations) {
        const auto found = coverage.find(location);
        if (found != coverage.end() && (largest == nullptr || found->second.size() > largest->size())) {
            largest = &found->second;
        }
    }
    if (largest == nullptr) return 0;
    PointSet others;
    for (const Point& location : locations) {
        const auto found = coverage.find(location);
        if (found == coverage.end() || &found->second == largest) continue;
        for (const Point& p : found->second) {
            if (largest->count(p) == 0) others.insert(p);
        }
    }
    return largest->size() + others.size();
}
