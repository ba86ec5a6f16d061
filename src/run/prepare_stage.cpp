#include "run/prepare_stage.h"

#include <algorithm>
#include <vector>

#include "io/csv_reader.h"
#include "io/input_error.h"
#include "model/parallel.h"
#include "optimise/optimiser.h"
#include "prep/coverage.h"
#include "prep/queue_memory.h"
#include "run/load_stage.h"
#include "run/run_failure.h"
#include "run/run_warnings.h"
#include "run/search_stage.h"
#include "search/overlap_table.h"

namespace {

// The locations the optimised placement must hold: each a source point,
// repeats dropped, at most one per sensor.
PointList checkedKeptLocations(const PlacementRequest& request, const PointList& read, const AdjacencyMap& adjacency) {
    // kept holds the accepted points in reading order, while seen only tells repeats apart.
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
    // Counted after repeats are dropped: with 2 generators, the points A, A, B give 2 kept
    // locations and pass, while A, B, C stop the run.
    if (kept.size() > static_cast<std::size_t>(request.generatorCount)) {
        stopRun(exitInvalidInput, "the keep file " + quotedPath(request.keepPath) + " holds " +
                                      std::to_string(kept.size()) + " locations, more than the " +
                                      std::to_string(request.generatorCount) + " generators");
    }
    return kept;
}

// The optimiser's candidates, with the kept locations that are not among them.
PointList optimiserLocations(const PlacementRequest& request, const RankedPoints& rankedPoints,
                             const AdjacencyMap& adjacency, const PointList& boundaryPoints, const PointList& kept) {
    // Kept locations may lie outside the boundary, so they are added behind the candidates found.
    // With candidates A, B, C and kept B, D the list becomes A, B, C, D.
    PointList candidates = optimiserCandidates(rankedPoints, adjacency, request.boundaryGiven, boundaryPoints);
    PointSet known(candidates.begin(), candidates.end());
    for (const Point& p : kept) {
        if (known.insert(p).second) candidates.push_back(p);
    }
    // Sensors stand at distinct locations, so fewer candidates than sensors leaves no solution.
    // The test follows the merge because kept locations count as candidates too.
    if (candidates.size() < static_cast<std::size_t>(request.generatorCount)) {
        stopRun(exitInvalidInput, "--optimise places " + std::to_string(request.generatorCount) +
                                      " sensors at distinct locations, but there are only " +
                                      std::to_string(candidates.size()) +
                                      " candidate locations (boundary points that are source points)");
    }
    return candidates;
}

// Gives one warning for each text made from the notes, so a file with nothing to report adds none.
void noteIgnoredText(RunContext& context, const IgnoredTextNotes& notes, const std::string& path) {
    for (const std::string& text : readNoteWarnings(notes, path)) warnRun(context, text);
}

}  // namespace

void requireGeneratorsFit(std::int32_t generatorCount, std::uint64_t sourcePoints, const char* countName) {
    // Widened to 64 bits before doubling, as twice a large 32-bit count would overflow. The limit
    // itself is allowed: 3 generators pass with 6 source points and fail with 5.
    const std::uint64_t required = 2 * static_cast<std::uint64_t>(generatorCount);
    if (required <= sourcePoints) return;
    const std::uint64_t largest = sourcePoints / 2;
    std::string message = "the graph has " + std::to_string(sourcePoints) + " source point" +
                          (sourcePoints == 1 ? "" : "s") + ", too few for " + std::to_string(generatorCount) +
                          " generators (each needs two)";
    if (countName != nullptr) message += std::string(", ") + countName;
    // Half the source points, rounded down, is the largest count that fits: 5 points allow 2. With
    // 3 points it would be 1, below the minimum of 2 generators, so the message asks for more
    // points instead.
    message += largest >= 2 ? "; the largest count allowed is " + std::to_string(largest)
                            : "; at least 4 source points are needed";
    stopRunAboutTheCount(message);
}

void requireFullNeighbourhoods(const AdjacencyMap& adjacency, std::int32_t generatorCount, const char* countName) {
    const std::uint64_t sources = sourceCount(adjacency);
    const std::uint64_t k = coverageNeighbourhoodSize(sources, generatorCount);
    const ShortLists found = countShortLists(adjacency, k);
    // A few short lists (points cut off by water or cliffs) only read a little low.
    if (found.shortSources * 100 <= found.sources) return;
    // The smallest count whose K the lists of all but 1 % of the sources
    // reach: K(n) <= the (P / 100 + 1)-th shortest list.
    std::vector<std::uint64_t> lengths(sources);
    for (std::uint32_t source = 0; source < sources; ++source) lengths[source] = listLength(adjacency, source);
    const std::size_t allowed = static_cast<std::size_t>(sources / 100);
    std::nth_element(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(allowed), lengths.end());
    const std::uint64_t reached = lengths[allowed];
    std::uint64_t enough = sources / (reached + 2) + 1;
    while (enough <= sources / 2 && coverageNeighbourhoodSize(sources, static_cast<std::int32_t>(enough)) > reached)
        ++enough;
    const std::string count = std::to_string(generatorCount);
    std::string message = std::to_string(found.shortSources) + " of the " + std::to_string(sources) +
                          " source points " + (found.shortSources == 1 ? "holds" : "hold") +
                          " fewer rows than the neighbourhood size K = " + std::to_string(k) + " that " + count +
                          " generators need";
    if (countName != nullptr) message += std::string(" (") + countName + ")";
    message += "; the fewest rows a source point holds is " + std::to_string(found.fewestRows) +
               ". Their coverage would be cut short and their overlaps would read low, so the placement "
               "would look better than it is. A graph for " +
               count + " generators keeps at least " + std::to_string(k) +
               " targets per source point: trelk-graph --generators " + count + " (or --neighbours " +
               std::to_string(k) + ")";
    if (enough <= sources / 2) message += "; this graph serves " + std::to_string(enough) + " generators or more";
    stopRun(exitInvalidInput, message);
}

PreparedPlacement preparePlacement(const LoadedGraph& graph, const PlacementRequest& request, RunContext& context) {
    const unsigned threads = threadsWithin(usableMemory(), requestThreads(request));
    PreparedPlacement prepared;
    if (request.boundaryGiven) enterRunStage(context, RunStage::readingBoundary);
    if (request.boundaryPoints) {
        prepared.boundaryPoints = *request.boundaryPoints;
    } else {
        IgnoredTextNotes notes;
        prepared.boundaryPoints = readBoundaryPoints(request.boundaryGiven ? request.boundaryPath : "",
                                                     ReadOptions{defaultReadBlockSize, threads, &notes});
        noteIgnoredText(context, notes, request.boundaryPath);
    }
    if (request.boundaryGiven && prepared.boundaryPoints.empty()) {
        stopRun(exitInvalidInput,
                "the boundary file " + quotedPath(request.boundaryPath) + " holds no points; at least one is needed");
    }
    PointList keptRead;
    if (request.optimise && request.keptPoints) {
        keptRead = *request.keptPoints;
    } else if (request.optimise && !request.keepPath.empty()) {
        enterRunStage(context, RunStage::readingKeep);
        requireReadableInput("keep file", request.keepPath);
        IgnoredTextNotes notes;
        keptRead = read_csv_boundary(request.keepPath, &notes);
        noteIgnoredText(context, notes, request.keepPath);
        if (keptRead.empty()) {
            stopRun(exitInvalidInput, "the keep file " + quotedPath(request.keepPath) +
                                          " holds no points; at least one is needed (without kept locations, "
                                          "leave out the keep file)");
        }
    }

    enterRunStage(context, RunStage::checkingRequest);
    const AdjacencyMap& adjacency = graph.adjacency;
    requireGeneratorsFit(request.generatorCount, graph.rankedPoints.size());
    if (request.refuseShortNeighbourhoods) requireFullNeighbourhoods(adjacency, request.generatorCount);
    prepared.neighbourhoodSize = coverageNeighbourhoodSize(sourceCount(adjacency), request.generatorCount);
    if (request.boundaryGiven) {
        // Boundary points that are no source point cover nothing; with none
        // left, no placement can be judged.
        const BoundaryCoverage boundary = checkBoundaryCoverage(prepared.boundaryPoints, adjacency);
        if (boundary.outside.size() == boundary.distinctPoints) {
            stopRun(exitInvalidInput, "none of the " + std::to_string(boundary.distinctPoints) +
                                          " boundary points in " + quotedPath(request.boundaryPath) +
                                          " is a source point of the graph, so no placement can be judged");
        }
        warnRunIf(context, outsideBoundaryWarning(boundary, request.boundaryPath));
    }
    warnRunIf(context, shortListsWarning(adjacency, prepared.neighbourhoodSize));
    if (request.optimise) {
        prepared.kept = checkedKeptLocations(request, keptRead, adjacency);
        prepared.candidates =
            optimiserLocations(request, graph.rankedPoints, adjacency, prepared.boundaryPoints, prepared.kept);
    }

    enterRunStage(context, RunStage::buildingCoverage);
    prepared.coverage = buildCoverageSets(adjacency, request.generatorCount, threads);
    // What the run holds now and what the queue and the search will add: all
    // of it must fit, or the run stops before the largest allocations.
    const std::uint64_t locations =
        request.boundaryGiven ? countDistinctPoints(prepared.boundaryPoints) : graph.rankedPoints.size();
    const std::uint64_t held = adjacencyBytes(adjacency) + coverageMapBytes(prepared.coverage);
    if (searchLeftOutReason(graph, request, prepared.boundaryPoints, prepared.neighbourhoodSize).empty()) {
        prepared.memoryEstimateBytes = estimateRunBytes(
            held, locations, static_cast<std::uint64_t>(request.generatorCount), overlapTableBudgetBytes);
    } else {
        // Without the search no queue is built; the optimiser's count table
        // (2 bytes a pair of candidates, within its budget) is what grows.
        const double table = std::min(2.0 * static_cast<double>(locations) * static_cast<double>(locations),
                                      static_cast<double>(overlapTableBudgetBytes));
        prepared.memoryEstimateBytes = estimateRunBytes(held + static_cast<std::uint64_t>(table), 0, 0, 0);
    }
    const std::uint64_t physical = physicalMemoryBytes();
    if (physical > 0 && prepared.memoryEstimateBytes > physical) {
        throw QueueTooLarge{locations, prepared.memoryEstimateBytes, physical};
    }
    return prepared;
}
