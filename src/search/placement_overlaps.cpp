#include "search/placement_overlaps.h"

#include "search/search_history.h"

std::vector<std::uint64_t> placementPairCounts(const CoverageMap& coverage, const PointList& placement) {
    static const PointSet empty;
    std::vector<const PointSet*> sets;
    for (const Point& location : placement) {
        const auto found = coverage.find(location);
        sets.push_back(found == coverage.end() ? &empty : &found->second);
    }
    std::vector<std::uint64_t> counts;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        for (std::size_t j = i + 1; j < sets.size(); ++j) {
            std::uint64_t common = 0;
            for (const Point& p : *sets[i]) common += sets[j]->count(p);
            counts.push_back(common);
        }
    }
    return counts;
}

PlacementOverlaps placementOverlaps(const CoverageMap& coverage, const PointList& placement,
                                    std::uint64_t neighbourhoodSize) {
    std::vector<double> overlaps;
    for (const std::uint64_t count : placementPairCounts(coverage, placement)) {
        overlaps.push_back(static_cast<double>(count) / static_cast<double>(neighbourhoodSize));
    }
    PlacementOverlaps result;
    if (overlaps.empty()) return result;
    result.maximum = overlaps[0];
    for (const double overlap : overlaps) {
        if (overlap > result.maximum) result.maximum = overlap;
    }
    result.mean = calculate_mean(overlaps);
    return result;
}
