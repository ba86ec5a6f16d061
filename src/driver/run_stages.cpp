#include "driver/run_stages.h"

#include <filesystem>
#include <new>
#include <stdexcept>

#include "io/csv_reader.h"
#include "io/input_error.h"
#include "io/matrix_writer.h"
#include "io/path_check.h"
#include "io/placement_map.h"
#include "io/sensor_ids.h"
#include "model/parallel.h"
#include "prep/adjacency.h"
#include "prep/candidate_pairs.h"
#include "prep/coverage.h"
#include "prep/queue_memory.h"
#include "search/overlap_table.h"
#include "search/placement_search.h"

namespace {

// Thrown where the run cannot go on; runStages writes the message on err.
struct RunStop {
    int status;
    std::string message;
};

[[noreturn]] void stopRun(int status, const std::string& message) { throw RunStop{status, message}; }

void requireReadable(const std::string& what, const std::string& path) {
    const std::string reason = unreadableReason(path);
    if (!reason.empty()) {
        stopRun(exitInvalidInput, "cannot open the " + what + " \"" + path + "\": " + reason);
    }
}

void requireGeneratorsFit(std::int32_t generatorCount, std::size_t sourcePoints) {
    const std::uint64_t required = 2 * static_cast<std::uint64_t>(generatorCount);
    if (required <= sourcePoints) return;
    const std::uint64_t largest = sourcePoints / 2;
    std::string message = "the graph has " + std::to_string(sourcePoints) + " source point" +
                          (sourcePoints == 1 ? "" : "s") + ", too few for " +
                          std::to_string(generatorCount) + " generators (each needs two)";
    message += largest >= 2 ? "; the largest count allowed is " + std::to_string(largest)
                            : "; at least 4 source points are needed";
    stopRun(exitInvalidInput, message);
}

void runUnchecked(const RunRequest& request, PlacementEngine engine, std::ostream& out,
                  std::ostream& err, RunOutcome& outcome) {
    StageClock& stages = outcome.stages;
    if (request.generatorCount < 2) {
        stopRun(exitInvalidInput, "the number of generators is " + std::to_string(request.generatorCount) +
                                      "; enter a whole number of at least 2");
    }
    out << "Reading files. Please be patient." << std::endl;
    const WallTime startTime = WallClock::now();
    enterStage(stages, "reading the graph file");
    requireReadable("graph file", request.graphPath);
    if (request.boundaryGiven) requireReadable("boundary file", request.boundaryPath);
    const unsigned threads = request.threads == 0 ? defaultThreadCount() : request.threads;
    // The rows go straight into the adjacency index as they are read.
    AdjacencyBuilder builder;
    readGraphRows(request.graphPath, ReadOptions{defaultReadBlockSize, threads, nullptr},
                  [&builder](const DistanceRow* rows, std::size_t count) { appendRows(builder, rows, count); });
    if (entryCount(builder.index) == 0) {
        stopRun(exitInvalidInput, "the graph file \"" + request.graphPath +
                                      "\" holds no data line with a quasimetric embedding distance "
                                      "above 0; at least one is needed");
    }
    enterStage(stages, "reading the boundary file");
    const PointList boundaryPoints =
        readBoundaryPoints(request.boundaryGiven ? request.boundaryPath : "", ReadOptions{defaultReadBlockSize, threads, nullptr});
    if (request.boundaryGiven && boundaryPoints.empty()) {
        stopRun(exitInvalidInput,
                "the boundary file \"" + request.boundaryPath + "\" holds no points; at least one is needed");
    }

    enterStage(stages, "building the adjacency index");
    AdjacencyMap adjacency = finishAdjacencyMap(builder, threads);
    const RankedPoints rankedPoints = rankPoints(adjacency);
    requireGeneratorsFit(request.generatorCount, rankedPoints.size());

    enterStage(stages, "building the coverage neighbourhoods");
    CoverageMap coverage = buildCoverageMap(adjacency, request.generatorCount, threads);
    // What the run holds now and what the queue and the search will add: all
    // of it must fit, or the run stops before the largest allocations.
    const std::uint64_t locations =
        request.boundaryGiven ? countDistinctPoints(boundaryPoints) : rankedPoints.size();
    outcome.memoryEstimateBytes =
        estimateRunBytes(adjacencyBytes(adjacency) + coverageMapBytes(coverage), locations,
                         static_cast<std::uint64_t>(request.generatorCount), overlapTableBudgetBytes);
    const std::uint64_t physical = physicalMemoryBytes();
    if (physical > 0 && outcome.memoryEstimateBytes > physical) {
        throw QueueTooLarge{locations, outcome.memoryEstimateBytes, physical};
    }
    const SearchHistory history = engine(request.boundaryGiven, boundaryPoints, rankedPoints,
                                         request.generatorCount, coverage, startTime, out, stages);

    enterStage(stages, "writing the results");
    bool written = false;
    outcome.report = reportRunSummary(history, out, err, written, request.outputDirectory);
    if (!outcome.report) stopRun(exitFailure, "no placement could be evaluated");
    const std::string header = generateSensorIDs(request.generatorCount);
    written &= write_file("ldm", outcome.report->locations, header, adjacency, err, request.outputDirectory);
    written &= write_file("qem", outcome.report->locations, header, adjacency, err, request.outputDirectory);
    if (!request.mapPath.empty()) {
        enterStage(stages, "drawing the map");
        const PlacementMap map =
            collectPlacementMap(*outcome.report, adjacency, coverage,
                                coverageNeighbourhoodSize(sourceCount(adjacency), request.generatorCount),
                                std::filesystem::path(request.graphPath).filename().string());
        written &= write_placement_map(request.mapPath, map, err);
    }
    outcome.exitStatus = written ? exitOk : exitFailure;
    outcome.finished = true;
    enterStage(stages, "finished");
}

}  // namespace

void enterStage(StageClock& clock, const char* name) {
    const auto now = std::chrono::steady_clock::now();
    clock.secondsPerStage.emplace_back(clock.current, std::chrono::duration<double>(now - clock.since).count());
    clock.current = name;
    clock.since = now;
}

SearchHistory fastPlacementEngine(bool boundaryGiven, const PointList& boundaryPoints,
                                  const RankedPoints& rankedPoints, std::int32_t generatorCount,
                                  CoverageMap& coverage, WallTime startTime, std::ostream& out,
                                  StageClock& stages) {
    enterStage(stages, "building the candidate pair queue");
    CandidateQueue queue = buildCandidatePairs(boundaryGiven, boundaryPoints, rankedPoints, out,
                                               static_cast<std::uint64_t>(generatorCount));
    enterStage(stages, "searching for a placement");
    return runPlacementSearch(rankedPoints, generatorCount, coverage, queue, startTime, out);
}

RunOutcome runStages(const RunRequest& request, PlacementEngine engine, std::ostream& out,
                     std::ostream& err) {
    RunOutcome outcome;
    std::string message;
    int status = exitFailure;
    try {
        runUnchecked(request, engine, out, err, outcome);
        return outcome;
    } catch (const RunStop& stop) {
        status = stop.status;
        message = stop.message;
    } catch (const InputError& error) {
        status = exitInvalidInput;
        message = describeInputError(error);
    } catch (const std::bad_alloc&) {
        message = std::string("out of memory while ") + outcome.stages.current +
                  "; a boundary file with fewer candidate locations needs far less memory";
    } catch (const QueueTooLarge& tooLarge) {
        message = "this run, with its candidate pair queue for " + std::to_string(tooLarge.locations) +
                  " candidate locations, would need about " + describeBytes(tooLarge.neededBytes) +
                  ", more than this machine's " + describeBytes(tooLarge.availableBytes) +
                  " of memory; a boundary file with fewer candidate locations needs far less";
    } catch (const std::length_error& error) {
        message = std::string("too large while ") + outcome.stages.current + ": " + error.what() +
                  "; a boundary file with fewer candidate locations keeps the run smaller";
    }
    out << std::flush;
    err << "Error: " << message << "." << std::endl;
    outcome.exitStatus = status;
    outcome.finished = false;
    outcome.report.reset();
    return outcome;
}
