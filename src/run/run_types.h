// The records a run's stages pass along: the request, the loaded graph, the prepared placement problem.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/containers.h"
#include "model/error.h"
#include "optimise/optimiser.h"
#include "run/run_context.h"
#include "search/search_history.h"

// Builds the candidate queue and runs the placement search, writing their
// console output to out. Enters a stage before each step.
using PlacementEngine = SearchHistory (*)(bool boundaryGiven, const PointList& boundaryPoints,
                                          const RankedPoints& rankedPoints, std::int32_t generatorCount,
                                          CoverageMap& coverage, WallTime startTime, std::ostream& out,
                                          StageClock& stages);

// What one placement on a loaded graph is asked for.
struct PlacementRequest {
    std::int32_t generatorCount = 0;
    bool boundaryGiven = false;
    std::string boundaryPath;                 // read when boundaryGiven and boundaryPoints is not given
    std::optional<PointList> boundaryPoints;  // the boundary as points, instead of a file
    std::string keepPath;                     // with optimise: locations the placement must hold; empty: none
    std::optional<PointList> keptPoints;      // the kept locations as points, instead of a file
    bool optimise = false;                    // look for a better placement after the search
    double optimiseSeconds = 60.0;
    // With optimise: the optimiser's work budgets instead of its defaults.
    std::optional<OptimiserBudgets> optimiserBudgets;
    // With optimise: the search is left out when its estimate exceeds this
    // many seconds (searchSkipReason); default: the optimiser's limit.
    std::optional<double> searchSkipSeconds;
    // With optimise: where the exact search's root branches at the deciding
    // thresholds run instead of this machine's threads (see OptimiserInput);
    // its workers build the problem with buildWorkerProblem.
    BranchRunner branchRunner;
    // Given: these locations are scored in place of the search and the
    // optimiser (generatorCount of them, in sensor order).
    std::optional<PointList> evaluatedLocations;
    // More than 1 % of the source points with fewer rows than K stops the run
    // (requireFullNeighbourhoods); off, as in the dialogue, they give a warning.
    bool refuseShortNeighbourhoods = false;
    unsigned threads = 0;               // 0: as many as the machine offers
    PlacementEngine engine = nullptr;   // the search's engine; nullptr: the fast one
    std::optional<WallTime> startTime;  // the processing time counts from here; default: the call's start
};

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
