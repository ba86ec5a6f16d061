// The records a run's stages pass along: the request, the loaded graph, the prepared placement problem.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/optimisation_summary.h"
#include "io/run_summary.h"
#include "model/containers.h"
#include "optimise/optimiser.h"
#include "search/search_history.h"

inline constexpr int exitOk = 0;
inline constexpr int exitFailure = 1;       // an output was lost, or memory ran out
inline constexpr int exitInvalidInput = 2;  // answers or input files the run cannot work with

// What one placement on a loaded graph is asked for.
struct PlacementRequest {
    std::int32_t generatorCount = 0;
    bool boundaryGiven = false;
    std::string boundaryPath;     // read when boundaryGiven and boundaryPoints is not given
    std::optional<PointList> boundaryPoints;  // the boundary as points, instead of a file
    std::string keepPath;         // with optimise: locations the placement must hold; empty: none
    std::optional<PointList> keptPoints;      // the kept locations as points, instead of a file
    bool optimise = false;        // look for a better placement after the search
    double optimiseSeconds = 60.0;
    std::optional<OptimiserBudgets> optimiserBudgets;  // with optimise: instead of the optimiser's defaults
    // Given: these locations are scored in place of the search and the
    // optimiser (generatorCount of them, in sensor order).
    std::optional<PointList> evaluatedLocations;
    unsigned threads = 0;         // 0: as many as the machine offers
};

// A graph read once, ready to serve any number of placements: the index with
// every list sorted by qem distance, and the source points ranked.
struct LoadedGraph {
    std::string path;             // where it was read from; empty when built in memory
    AdjacencyMap adjacency;
    RankedPoints rankedPoints;
    std::uint64_t rows = 0;       // data rows taken into the index
};

// Everything a search and an optimisation need beyond the graph.
struct PreparedPlacement {
    std::uint64_t neighbourhoodSize = 0;
    PointList boundaryPoints;     // as read, in file order; empty without a boundary
    PointList kept;               // with optimise: the kept locations, each once
    PointList candidates;         // with optimise: the optimiser's candidate locations
    CoverageMap coverage;
    std::uint64_t memoryEstimateBytes = 0;  // the whole run's estimate, made before the queue is built
};
