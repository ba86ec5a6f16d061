// The overlaps of every sensor pair of one placement, counted from the coverage sets.
#pragma once

#include <cstdint>
#include <vector>

#include "model/containers.h"

// The common-point count of every pair (i, j), i < j, in the order (0,1),
// (0,2), ..., (N-2,N-1). A location that is not a key of coverage covers nothing.
std::vector<std::uint64_t> placementPairCounts(const CoverageMap& coverage, const PointList& placement);

// Largest and mean overlap (count / neighbourhoodSize) over all pairs, the
// largest taken as a pass takes it (the first value, then only strictly
// greater ones) and the mean summed in pair order from 0.0.
struct PlacementOverlaps {
    double maximum = 0.0;
    double mean = 0.0;
};
PlacementOverlaps placementOverlaps(const CoverageMap& coverage, const PointList& placement,
                                    std::uint64_t neighbourhoodSize);
