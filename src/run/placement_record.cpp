#include "run/placement_record.h"

#include <chrono>
#include <filesystem>

#include "io/matrix_writer.h"
#include "io/output_file.h"
#include "io/progress_line.h"
#include "io/sensor_ids.h"
#include "run/evaluate_stage.h"
#include "run/load_stage.h"
#include "run/optimise_stage.h"
#include "run/prepare_stage.h"
#include "run/run_failure.h"
#include "run/search_stage.h"
#include "search/coverage_figures.h"
#include "search/placement_overlaps.h"

namespace {

bool stopRequested(const RunContext& context) {
    return context.callbacks.stopRequested != nullptr && context.callbacks.stopRequested->load();
}

// The common-point counts of every pair of sensors, both ways, with each
// sensor's own coverage size on the diagonal.
std::vector<std::uint64_t> overlapCountMatrix(const CoverageMap& coverage, const PointList& locations) {
    const std::size_t n = locations.size();
    std::vector<std::uint64_t> counts(n * n, 0);
    const std::vector<std::uint64_t> pairs = placementPairCounts(coverage, locations);
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto found = coverage.find(locations[i]);
        counts[i * n + i] = found == coverage.end() ? 0 : found->second.size();
        for (std::size_t j = i + 1; j < n; ++j, ++at) {
            counts[i * n + j] = pairs[at];
            counts[j * n + i] = pairs[at];
        }
    }
    return counts;
}

std::vector<double> distanceMatrix(const AdjacencyMap& adjacency, const PointList& locations, bool linear) {
    const std::size_t n = locations.size();
    std::vector<double> cells(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) cells[i * n + j] = matrixCell(adjacency, locations[i], locations[j], linear);
    }
    return cells;
}

}  // namespace

PlacementRecord runPlacement(const LoadedGraph& graph, const PlacementRequest& request, RunContext& context) {
    const auto started = std::chrono::steady_clock::now();
    const WallTime startTime = WallClock::now();
    requireAtLeastTwoGenerators(request.generatorCount);
    if (request.boundaryGiven && !request.boundaryPoints) requireReadableInput("boundary file", request.boundaryPath);
    PlacementRecord record;
    record.generatorCount = request.generatorCount;
    record.sourcePoints = graph.rankedPoints.size();
    // The queue and the search check the flag at every progress step.
    setProgressStopFlag(context.text, context.callbacks.stopRequested);
    try {
        PreparedPlacement prepared = preparePlacement(graph, request, context);
        record.neighbourhoodSize = prepared.neighbourhoodSize;
        if (stopRequested(context)) throw RunInterrupted{};
        if (request.evaluatedLocations) {
            record.report =
                evaluateLocations(graph, prepared, request, *request.evaluatedLocations, startTime, context);
        } else {
            record.report = searchPlacement(graph, prepared, request, fastPlacementEngine, startTime, context);
        }
        if (request.optimise && !request.evaluatedLocations) {
            record.optimisation = optimiseSearchedPlacement(prepared, request, record.report, context);
            // A stop that ended the optimiser keeps its best placement; one
            // that came after it ends the run.
            if (record.optimisation->stoppedBy == "interrupted") {
                warnRun(context, "the optimisation was interrupted; the best placement it had found is returned, "
                                 "with the bound proven so far");
            } else if (stopRequested(context)) {
                throw RunInterrupted{};
            }
        }
        const PointList& locations = record.report.locations;
        record.overlapCounts = overlapCountMatrix(prepared.coverage, locations);
        record.coveredPoints = coveredPointCount(prepared.coverage, locations);
        record.ldm = distanceMatrix(graph.adjacency, locations, true);
        record.qem = distanceMatrix(graph.adjacency, locations, false);
        record.map = collectPlacementMap(record.report, graph.adjacency, prepared.coverage, prepared.neighbourhoodSize,
                                         std::filesystem::path(graph.path).filename().string());
    } catch (const ProgressStopped&) {
        setProgressStopFlag(context.text, nullptr);
        throw RunInterrupted{};
    } catch (...) {
        setProgressStopFlag(context.text, nullptr);
        throw;
    }
    setProgressStopFlag(context.text, nullptr);
    record.warnings = context.warnings;
    record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return record;
}

bool writePlacementFiles(const LoadedGraph& graph, const PlacementRecord& record, const std::string& directory,
                         std::ostream& err) {
    const RunReport& report = record.report;
    bool complete = write_results_to_file(outputPath(directory, "results.txt"), report.maxOverlap,
                                          report.processingMilliseconds, report.meanOverlap, report.locations, err);
    const std::string header = generateSensorIDs(record.generatorCount);
    complete &= write_file("ldm", report.locations, header, graph.adjacency, err, directory);
    complete &= write_file("qem", report.locations, header, graph.adjacency, err, directory);
    return complete;
}
