#include "driver/run_stages.h"

#include <filesystem>
#include <new>
#include <stdexcept>

#include "driver/run_warnings.h"
#include "io/csv_reader.h"
#include "io/input_error.h"
#include "io/matrix_writer.h"
#include "io/output_file.h"
#include "io/path_check.h"
#include "io/placement_map.h"
#include "io/sensor_ids.h"
#include "model/parallel.h"
#include "optimise/optimiser.h"
#include "prep/adjacency.h"
#include "prep/candidate_pairs.h"
#include "prep/coverage.h"
#include "prep/queue_memory.h"
#include "search/overlap_table.h"
#include "search/placement_overlaps.h"
#include "search/placement_search.h"

namespace {

// Thrown where the run cannot go on; runStages writes the message on err.
struct RunStop {
    int status;
    std::string message;
    bool aboutTheCount = false;
};

[[noreturn]] void stopRun(int status, const std::string& message) { throw RunStop{status, message}; }

std::string quotedPath(const std::string& path) { return "\"" + printableText(path) + "\""; }

void requireReadable(const std::string& what, const std::string& path) {
    const std::string reason = unreadableReason(path);
    if (!reason.empty()) {
        stopRun(exitInvalidInput, "cannot open the " + what + " " + quotedPath(path) + ": " + reason);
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
    throw RunStop{exitInvalidInput, message, true};
}

void warn(const RunConsole& console, RunOutcome& outcome, const std::string& text) {
    if (console.status != nullptr) clearStatusLine(*console.status);
    *console.err << "Warning: " << text << std::endl;
    outcome.warnings.push_back(text);
}

void enter(const RunConsole& console, StageClock& stages, const char* name) {
    enterStage(stages, name);
    if (console.status != nullptr) statusStage(*console.status, name);
}

// Warns, unless text is empty.
void warnIf(const RunConsole& console, RunOutcome& outcome, const std::string& text) {
    if (!text.empty()) warn(console, outcome, text);
}

// The locations the optimised placement must hold: each a source point,
// repeats dropped, at most one per sensor.
PointList checkedKeptLocations(const RunRequest& request, const PointList& read, const AdjacencyMap& adjacency) {
    PointList kept;
    PointSet seen;
    for (std::size_t i = 0; i < read.size(); ++i) {
        const Point& p = read[i];
        if (!findSource(adjacency, p)) {
            // Blank lines can only end the file, so data line i is line i + 2.
            stopRun(exitInvalidInput, "the keep file " + quotedPath(request.keepPath) + ", line " +
                                          std::to_string(i + 2) + ": " + pointText(p) +
                                          " is not a source point of the graph; a kept location must be one");
        }
        if (seen.insert(p).second) kept.push_back(p);
    }
    if (kept.size() > static_cast<std::size_t>(request.generatorCount)) {
        stopRun(exitInvalidInput, "the keep file " + quotedPath(request.keepPath) + " holds " +
                                      std::to_string(kept.size()) + " locations, more than the " +
                                      std::to_string(request.generatorCount) + " generators");
    }
    return kept;
}

// The optimiser's candidates, with the kept locations that are not among them.
PointList optimiserLocations(const RunRequest& request, const RankedPoints& rankedPoints,
                             const AdjacencyMap& adjacency, const PointList& boundaryPoints, const PointList& kept) {
    PointList candidates = optimiserCandidates(rankedPoints, adjacency, request.boundaryGiven, boundaryPoints);
    PointSet known(candidates.begin(), candidates.end());
    for (const Point& p : kept) {
        if (known.insert(p).second) candidates.push_back(p);
    }
    if (candidates.size() < static_cast<std::size_t>(request.generatorCount)) {
        stopRun(exitInvalidInput, "--optimise places " + std::to_string(request.generatorCount) +
                                      " sensors at distinct locations, but there are only " +
                                      std::to_string(candidates.size()) +
                                      " candidate locations (boundary points that are source points)");
    }
    return candidates;
}

void noteIgnoredText(const RunConsole& console, RunOutcome& outcome, const IgnoredTextNotes& notes,
                     const std::string& path) {
    for (const std::string& text : readNoteWarnings(notes, path)) warn(console, outcome, text);
}

void runUnchecked(const RunRequest& request, PlacementEngine engine, const RunConsole& console,
                  RunOutcome& outcome) {
    std::ostream& out = *console.out;
    std::ostream& err = *console.err;
    StageClock& stages = outcome.stages;
    if (request.generatorCount < 2) {
        throw RunStop{exitInvalidInput,
                      "the number of generators is " + std::to_string(request.generatorCount) +
                          "; enter a whole number of at least 2",
                      true};
    }
    out << "Reading files. Please be patient." << std::endl;
    const WallTime startTime = WallClock::now();
    enter(console, stages, "reading the graph file");
    requireReadable("graph file", request.graphPath);
    if (request.boundaryGiven) requireReadable("boundary file", request.boundaryPath);
    const unsigned threads = request.threads == 0 ? defaultThreadCount() : request.threads;
    // The rows go straight into the adjacency index as they are read.
    AdjacencyBuilder builder;
    const MemoryLimit memory = usableMemory();
    builder.memoryLimitBytes = memory.bytes;
    builder.memoryLimitIsTheMachines = memory.isTheMachines;
    builder.memoryLimitIsAddressSpace = memory.isAddressSpace;
    IgnoredTextNotes graphNotes;
    readGraphRows(request.graphPath, ReadOptions{defaultReadBlockSize, threads, &graphNotes},
                  [&builder](const DistanceRow* rows, std::size_t count) { appendRows(builder, rows, count); });
    noteIgnoredText(console, outcome, graphNotes, request.graphPath);
    if (entryCount(builder.index) == 0) {
        stopRun(exitInvalidInput, "the graph file " + quotedPath(request.graphPath) +
                                      " holds no data line with a quasimetric embedding distance "
                                      "above 0; at least one is needed");
    }
    enter(console, stages, "reading the boundary file");
    IgnoredTextNotes boundaryNotes;
    const PointList boundaryPoints = readBoundaryPoints(request.boundaryGiven ? request.boundaryPath : "",
                                                        ReadOptions{defaultReadBlockSize, threads, &boundaryNotes});
    noteIgnoredText(console, outcome, boundaryNotes, request.boundaryPath);
    if (request.boundaryGiven && boundaryPoints.empty()) {
        stopRun(exitInvalidInput,
                "the boundary file " + quotedPath(request.boundaryPath) + " holds no points; at least one is needed");
    }
    PointList keptRead;
    if (request.optimise && !request.keepPath.empty()) {
        requireReadable("keep file", request.keepPath);
        IgnoredTextNotes keepNotes;
        keptRead = read_csv_boundary(request.keepPath, &keepNotes);
        noteIgnoredText(console, outcome, keepNotes, request.keepPath);
    }

    enter(console, stages, "building the adjacency index");
    AdjacencyMap adjacency = finishAdjacencyMap(builder, threads);
    warnIf(console, outcome, duplicateTargetsWarning(findDuplicateTargets(adjacency), request.graphPath));
    const RankedPoints rankedPoints = rankPoints(adjacency);
    outcome.sourcePoints = rankedPoints.size();
    requireGeneratorsFit(request.generatorCount, rankedPoints.size());
    const std::uint64_t neighbourhoodSize = coverageNeighbourhoodSize(sourceCount(adjacency), request.generatorCount);
    outcome.neighbourhoodSize = neighbourhoodSize;
    if (request.boundaryGiven) {
        // Boundary points that are no source point cover nothing; with none
        // left, no placement can be judged.
        const BoundaryCoverage boundary = checkBoundaryCoverage(boundaryPoints, adjacency);
        if (boundary.outside.size() == boundary.distinctPoints) {
            stopRun(exitInvalidInput, "none of the " + std::to_string(boundary.distinctPoints) +
                                          " boundary points in " + quotedPath(request.boundaryPath) +
                                          " is a source point of the graph, so no placement can be judged");
        }
        warnIf(console, outcome, outsideBoundaryWarning(boundary, request.boundaryPath));
    }
    warnIf(console, outcome, shortListsWarning(adjacency, neighbourhoodSize));
    PointList kept;
    PointList candidates;
    if (request.optimise) {
        kept = checkedKeptLocations(request, keptRead, adjacency);
        candidates = optimiserLocations(request, rankedPoints, adjacency, boundaryPoints, kept);
    }

    enter(console, stages, "building the coverage neighbourhoods");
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

    enter(console, stages, "writing the results");
    outcome.report = selectRunReport(history);
    if (!outcome.report) stopRun(exitFailure, "no placement could be evaluated");
    RunReport& report = *outcome.report;
    if (history.placementHistory.size() == 1) {
        // The only record is a pass cut short at its first complete overlap;
        // its figures cover only the pairs evaluated before it.
        const PlacementOverlaps all = placementOverlaps(coverage, report.locations, neighbourhoodSize);
        report.maxOverlap = all.maximum;
        report.meanOverlap = all.mean;
        warn(console, outcome, singleRecordWarning);
    }
    warnIf(console, outcome, sharedLocationsWarning(report.locations));
    if (console.summary != nullptr) {
        if (console.summaryClosesProgressLine) *console.summary << std::endl;
        writeSummaryLines(*console.summary, report);
    }
    if (request.optimise) {
        enter(console, stages, "optimising the placement");
        OptimiserInput input;
        input.generatorCount = request.generatorCount;
        input.neighbourhoodSize = neighbourhoodSize;
        input.candidates = std::move(candidates);
        input.kept = kept;
        input.start = report.locations;
        input.timeLimitSeconds = request.optimiseSeconds;
        if (console.status != nullptr) {
            StatusLine& status = *console.status;
            input.progress = [&status](const char* phase, double percent) {
                const std::string stage = std::string("optimising: ") + phase;
                if (status.stage != stage) statusStage(status, stage);
                statusPercent(status, percent);
            };
        }
        const OptimiserResult result = optimisePlacement(coverage, input);
        OptimisationReport optimisation;
        optimisation.literal = report;
        optimisation.lowerBound = result.lowerBound;
        optimisation.provenOptimal = result.provenOptimal;
        optimisation.stoppedBy = result.stoppedBy;
        optimisation.seconds = result.seconds;
        report.maxOverlap = result.maximumOverlap;
        report.meanOverlap = result.meanOverlap;
        report.locations = result.placement;
        if (console.status != nullptr) clearStatusLine(*console.status);
        if (console.summary != nullptr) {
            *console.summary << std::endl;
            writeOptimisationLines(*console.summary, report, optimisation);
        }
        outcome.optimisation = optimisation;
        enter(console, stages, "writing the results");
    }
    if (console.status != nullptr) clearStatusLine(*console.status);
    bool written = true;
    const auto record = [&written](bool ok, const std::string& path, std::string& field) {
        if (ok) field = path;
        written &= ok;
    };
    const std::string resultsPath = outputPath(request.outputDirectory, "results.txt");
    record(write_results_to_file(resultsPath, report.maxOverlap, report.processingMilliseconds, report.meanOverlap,
                                 report.locations, err),
           resultsPath, outcome.resultsFile);
    const std::string header = generateSensorIDs(request.generatorCount);
    record(write_file("ldm", report.locations, header, adjacency, err, request.outputDirectory),
           outputPath(request.outputDirectory, "config.ldm"), outcome.ldmFile);
    record(write_file("qem", report.locations, header, adjacency, err, request.outputDirectory),
           outputPath(request.outputDirectory, "config.qem"), outcome.qemFile);
    if (!request.mapPath.empty()) {
        enter(console, stages, "drawing the map");
        const PlacementMap map =
            collectPlacementMap(report, adjacency, coverage, neighbourhoodSize,
                                std::filesystem::path(request.graphPath).filename().string());
        if (console.status != nullptr) clearStatusLine(*console.status);
        record(write_placement_map(request.mapPath, map, err), request.mapPath, outcome.mapFile);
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

RunOutcome runStages(const RunRequest& request, PlacementEngine engine, const RunConsole& console) {
    RunOutcome outcome;
    std::string message;
    int status = exitFailure;
    try {
        runUnchecked(request, engine, console, outcome);
        return outcome;
    } catch (const RunStop& stop) {
        status = stop.status;
        message = stop.message;
        outcome.countRejected = stop.aboutTheCount;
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
    } catch (const IndexTooLarge& tooLarge) {
        message = indexTooLargeMessage(tooLarge, request.graphPath);
    } catch (const std::invalid_argument& error) {
        message = std::string("cannot go on while ") + outcome.stages.current + ": " + error.what();
    } catch (const std::length_error& error) {
        message = std::string("too large while ") + outcome.stages.current + ": " + error.what() +
                  "; a boundary file with fewer candidate locations keeps the run smaller";
    }
    *console.out << std::flush;
    if (console.status != nullptr) clearStatusLine(*console.status);
    *console.err << "Error: " << message << "." << std::endl;
    outcome.exitStatus = status;
    outcome.finished = false;
    outcome.error = message;
    outcome.report.reset();
    return outcome;
}

RunOutcome runStages(const RunRequest& request, PlacementEngine engine, std::ostream& out,
                     std::ostream& err) {
    RunConsole console;
    console.out = &out;
    console.summary = &out;
    console.err = &err;
    return runStages(request, engine, console);
}
