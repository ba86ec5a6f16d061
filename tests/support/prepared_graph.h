// A graph prepared as a run prepares it for the optimiser: index, ranking, coverage sets and the divisor.
#pragma once

#include <cstdint>

#include "model/containers.h"

struct PreparedGraph {
    AdjacencyMap adjacency;
    RankedPoints ranked;
    CoverageMap coverage;
    std::uint64_t neighbourhoodSize = 0;
};

// The rows' index, its ranking and the coverage sets of `sensors` sensors.
PreparedGraph prepareGraph(const DistanceRows& rows, std::int32_t sensors);
