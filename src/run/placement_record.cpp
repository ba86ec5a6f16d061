/*
 * Carries one placement from a loaded graph to a complete record, and writes a record's files.
 * runPlacement prepares the coverage, gets locations by evaluating given ones, searching, or
 * leaving the start to the optimiser, optionally optimises them, and then derives matrices,
 * coverage and map from the final locations. writePlacementFiles works from such a record and its
 * graph, whose adjacency the distance files need. Stop requests are checked after the preparation
 * and after the optimiser, and can end the run with RunInterrupted.
 */
#include "run/placement_record.h"

#include <chrono>
#include <filesystem>

#include "io/matrix_writer.h"
#include "io/output_file.h"
#include "io/run_summary.h"
#include "io/sensor_ids.h"
#include "prep/queue_memory.h"
#include "run/evaluate_stage.h"
#include "run/load_stage.h"
#include "run/optimise_stage.h"
#include "run/prepare_stage.h"
#include "run/search_stage.h"
#include "search/coverage_figures.h"
#include "search/placement_overlaps.h"

namespace {

// The common-point counts of every pair of sensors, both ways, with each
// sensor's own coverage size on the diagonal.
std::vector<std::uint64_t> overlapCountMatrix(const CoverageMap& coverage, const PointList& locations) {
    const std::size_t n = locations.size();
    std::vector<std::uint64_t> counts(n * n, 0);
    // The list holds each unordered pair once, row by row above the diagonal. For three sensors
    // that is (0,1), (0,2), (1,2), so pairs[0] fills cells 1 and 3, pairs[1] cells 2 and 6, and
    // pairs[2] cells 5 and 7.
    const std::vector<std::uint64_t> pairs = placementPairCounts(coverage, locations);
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto found = coverage.find(locations[i]);
        // A location without a coverage entry counts as covering 0 points.
        counts[i * n + i] = found == coverage.end() ? 0 : found->second.size();
        for (std::size_t j = i + 1; j < n; ++j, ++at) {
            counts[i * n + j] = pairs[at];
            counts[j * n + i] = pairs[at];
        }
    }
    return counts;
}

// Cell i * n + j is looked up separately from its mirror cell, since a quasimetric distance may
// differ by direction; copying one half onto the other would lose that. The flag linear is true
// for the ldm matrix and false for the qem one.
std::vector<double> distanceMatrix(const AdjacencyMap& adjacency, const PointList& locations, bool linear) {
    const std::size_t n = locations.size();
    std::vector<double> cells(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j)
            cells[i * n + j] = matrixCell(adjacency, locations[i], locations[j], linear);
    }
    return cells;
}

}  // namespace

PlacementRecord runPlacement(const LoadedGraph& graph, const PlacementRequest& request, RunContext& context) {
    // The steady clock times the run, unaffected by changes to the system clock; startTime is the
    // calendar time handed to the report.
    const auto started = std::chrono::steady_clock::now();
    const WallTime startTime = request.startTime ? *request.startTime : WallClock::now();
    checkPlacementRequest(request);
    for (const std::string& text : request.inputWarnings) warnRun(context, text);
    if (request.boundaryGiven && !request.boundaryPoints) requireReadableInput("boundary file", request.boundaryPath);
    PlacementRecord record;
    record.generatorCount = request.generatorCount;
    record.sourcePoints = graph.rankedPoints.size();

    PreparedPlacement prepared = preparePlacement(graph, request, context);
    record.neighbourhoodSize = prepared.neighbourhoodSize;
    record.memoryEstimateBytes = prepared.memoryEstimateBytes;
    if (runStopRequested(context)) throw RunInterrupted{};
    // With the optimiser, a search that would take longer than the optimiser
    // may is left out: the optimiser starts from a placement of its own.
    const std::string skipped =
        searchLeftOutReason(graph, request, prepared.boundaryPoints, prepared.neighbourhoodSize);
    // Given locations win over both other cases: they are evaluated even when there is a reason to
    // leave the search out, and the optimiser below passes them by.
    if (request.evaluatedLocations) {
        record.report = evaluateLocations(graph, prepared, request, *request.evaluatedLocations, startTime, context);
    } else if (!skipped.empty()) {
        warnRun(context, skipped);
        record.report = unsearchedReport(startTime);
    } else {
        record.report = searchPlacement(graph, prepared, request, startTime, context);
    }
    if (request.optimise && !request.evaluatedLocations) {
        OptimisationReport& optimisation =
            record.optimisation.emplace(optimiseSearchedPlacement(prepared, request, record.report, context));
        // Overrides the comparison made in optimiseSearchedPlacement, which had no search result
        // to judge.
        if (!skipped.empty()) {
            optimisation.literalComparable = false;
            optimisation.notComparableReason = "the search was not run (see the warnings)";
        }
        // A stop that ended the optimiser keeps its best placement; one that
        // came after it ends the run.
        if (optimisation.interrupted()) {
            warnRun(context,
                    "the optimisation was interrupted; the best placement it had found is written, with "
                    "the bound proven so far");
        } else if (runStopRequested(context)) {
            throw RunInterrupted{};
        }
    }
    // Bound after the optimiser may have replaced the locations, so the figures below describe the
    // placement reported.
    const PointList& locations = record.report.locations;
    record.overlapCounts = overlapCountMatrix(prepared.coverage, locations);
    record.coveredPoints = coveredPointCount(prepared.coverage, locations);
    record.ldm = distanceMatrix(graph.adjacency, locations, true);
    record.qem = distanceMatrix(graph.adjacency, locations, false);
    enterRunStage(context, RunStage::drawingMap);
    record.map = collectPlacementMap(locations, record.report.maxOverlap, record.report.meanOverlap, graph.adjacency,
                                     prepared.coverage, prepared.neighbourhoodSize,
                                     std::filesystem::path(graph.path).filename().string());
    // Needs the gridPoints of the map collected just above.
    record.map.candidates = mapCandidates(prepared.boundaryPoints, record.map.gridPoints);
    enterRunStage(context, RunStage::writingResults);
    // Copied at the end so that warnings raised in the stages above are in the record.
    record.warnings = context.warnings;
    record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return record;
}

WrittenFiles writePlacementFiles(const LoadedGraph& graph, const PlacementRecord& record, const std::string& directory,
                                 const std::string& mapPath) {
    WrittenFiles files;
    // A path is recorded once tryOutput reports success, so a field left empty marks a file that
    // was not written. The write itself runs inside tryOutput, one file at a time.
    const auto note = [&files](const std::string& path, std::string& field, const auto& write) {
        if (tryOutput(files.lost, write)) field = path;
    };
    const RunReport& report = record.report;
    const std::string resultsPath = outputPath(directory, "results.txt");
    note(resultsPath, files.resultsFile, [&] {
        write_results_to_file(resultsPath, report.maxOverlap, report.processingMilliseconds, report.meanOverlap,
                              report.locations);
    });
    const std::string header = generateSensorIDs(record.generatorCount);
    note(outputPath(directory, "config.ldm"), files.ldmFile,
         [&] { write_file("ldm", report.locations, header, graph.adjacency, directory); });
    note(outputPath(directory, "config.qem"), files.qemFile,
         [&] { write_file("qem", report.locations, header, graph.adjacency, directory); });
    if (!mapPath.empty()) note(mapPath, files.mapFile, [&] { write_placement_map(mapPath, record.map); });
    return files;
}
