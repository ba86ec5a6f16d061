// The one road of a run on a loaded graph: prepare, search, optimise, into a PlacementRecord; and its files.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "io/output_file.h"
#include "io/placement_map.h"
#include "run/run_context.h"
#include "run/run_failure.h"
#include "run/run_report.h"
#include "run/run_types.h"

// What a placement gives: the figures and locations the command line reports
// (the optimised ones when the optimiser ran), and the matrices between the
// locations, each n x n in row order (n = generatorCount).
struct PlacementRecord {
    std::int32_t generatorCount = 0;
    std::uint64_t sourcePoints = 0;         // P
    std::uint64_t neighbourhoodSize = 0;    // K
    std::uint64_t memoryEstimateBytes = 0;  // the whole run's estimate, made before the queue is built
    RunReport report;                       // processing time counted from the request's start time
    // Points that sensors i and j both cover; cell (i, i) is the size of i's coverage set.
    std::vector<std::uint64_t> overlapCounts;
    // Points in the union of the sensors' coverage sets; over map.gridPoints.size()
    // (every point of the graph) it is the share of the graph covered.
    std::uint64_t coveredPoints = 0;
    std::vector<double> ldm;            // as config.ldm holds them
    std::vector<double> qem;            // as config.qem holds them
    std::vector<std::string> warnings;  // in order, without "Warning: "
    std::optional<OptimisationReport> optimisation;
    PlacementMap map;      // what the SVG map shows
    double seconds = 0.0;  // wall time of the whole call
};

// Prepares, searches and (when asked) optimises one placement on the graph,
// which stays unchanged, so one graph serves any number of placements, also
// at the same time on several threads. Stage messages and progress reach the
// context's events only. When the caller's stop flag is set, the
// candidate queue and the search end early with RunInterrupted; the
// optimiser ends early and keeps its best placement, which is returned with
// its stoppedBy "interrupted" and a warning. With request.evaluatedLocations,
// those are scored instead of searched for. Stops as the command line does
// on input it cannot work with (TrelkError).
PlacementRecord runPlacement(const LoadedGraph& graph, const PlacementRequest& request, RunContext& context);

// The files a run wrote, each path as written; empty when not written.
struct WrittenFiles {
    std::string resultsFile, ldmFile, qemFile, mapFile;
    std::vector<LostOutput> lost;                            // the files that could not be made, in order
    bool complete() const noexcept { return lost.empty(); }  // every file asked for was written in full
};

// Writes results.txt, config.ldm and config.qem of a finished placement
// into directory (empty: the working directory), then the SVG map to mapPath
// unless it is empty. A file that cannot be written is kept in lost (throw
// OutputsLost(files.lost) to stop on it); the others are still written.
WrittenFiles writePlacementFiles(const LoadedGraph& graph, const PlacementRecord& record, const std::string& directory,
                                 const std::string& mapPath);
