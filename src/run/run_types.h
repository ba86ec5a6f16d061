// The records a run's stages pass along: the request, the loaded graph, the prepared placement problem.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/containers.h"
#include "model/error.h"
#include "optimise/optimiser.h"
#include "run/placement_request.h"
#include "run/run_context.h"
#include "search/search_history.h"

// A graph read once, ready to serve any number of placements: the index with
// every list sorted by qem distance, and the source points ranked.
struct LoadedGraph {
    std::string path;  // where it was read from; empty when built in memory
    AdjacencyMap adjacency;
    RankedPoints rankedPoints;
    std::uint64_t rows = 0;  // data rows taken into the index
};

// Everything a search and an optimisation need beyond the graph.
struct PreparedPlacement {
    std::uint64_t neighbourhoodSize = 0;
    PointList boundaryPoints;  // as read, in file order; empty without a boundary
    PointList kept;            // with optimise: the kept locations, each once
    PointList candidates;      // with optimise: the optimiser's candidate locations
    CoverageMap coverage;
    std::uint64_t memoryEstimateBytes = 0;  // the whole run's estimate, made before the queue is built
};
