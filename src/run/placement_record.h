// One placement on a loaded graph, returned as plain values for callers that are not the console.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/optimisation_summary.h"
#include "io/placement_map.h"
#include "io/run_summary.h"
#include "run/run_context.h"
#include "run/run_failure.h"
#include "run/run_types.h"

// What a placement gives: the figures and locations the command line reports
// (the optimised ones when the optimiser ran), and the matrices between the
// locations, each n x n in row order (n = generatorCount).
struct PlacementRecord {
    std::int32_t generatorCount = 0;
    std::uint64_t sourcePoints = 0;       // P
    std::uint64_t neighbourhoodSize = 0;  // K
    RunReport report;                     // processing time counted from the start of the call
    // Points that sensors i and j both cover; cell (i, i) is the size of i's coverage set.
    std::vector<std::uint64_t> overlapCounts;
    // Points in the union of the sensors' coverage sets; over map.gridPoints.size()
    // (every point of the graph) it is the share of the graph covered.
    std::uint64_t coveredPoints = 0;
    std::vector<double> ldm;              // as config.ldm holds them
    std::vector<double> qem;              // as config.qem holds them
    std::vector<std::string> warnings;    // in order, without "Warning: "
    std::optional<OptimisationReport> optimisation;
    PlacementMap map;                     // what the SVG map shows
    double seconds = 0.0;                 // wall time of the whole call
};

// Prepares, searches and (when asked) optimises one placement on the graph,
// which stays unchanged, so one graph serves any number of placements, also
// at the same time on several threads. Stage messages and progress reach the
// context's callbacks only. When callbacks.stopRequested is set, the
// candidate queue, the search and the optimiser end early and RunInterrupted
// is thrown, except when the stop ended the optimiser: the record then holds
// its best placement so far (optimisation->stoppedBy "interrupted", with a
// warning), as the command line's first signal keeps it. With
// request.evaluatedLocations, those are scored instead of searched for. Stops as the command line does on input it cannot work with
// (RunStop, InputError).
PlacementRecord runPlacement(const LoadedGraph& graph, const PlacementRequest& request, RunContext& context);

// The three files of the command line written into directory (empty: the
// working directory) for a finished placement: results.txt, config.ldm and
// config.qem. Errors are written to err; false when a file was not written in full.
bool writePlacementFiles(const LoadedGraph& graph, const PlacementRecord& record, const std::string& directory,
                         std::ostream& err);
