#include "run/load_stage.h"

#include "io/csv_reader.h"
#include "io/input_error.h"
#include "io/path_check.h"
#include "model/parallel.h"
#include "prep/coverage.h"
#include "prep/duplicate_targets.h"
#include "prep/queue_memory.h"
#include "run/run_failure.h"
#include "run/run_warnings.h"

void requireReadableInput(const std::string& what, const std::string& path) {
    const std::string reason = unreadableReason(path);
    if (!reason.empty()) {
        stopRun(exitInvalidInput, "cannot open the " + what + " " + quotedPath(path) + ": " + reason);
    }
}

LoadedGraph loadGraph(const std::string& path, unsigned threads, RunContext& context) {
    if (threads == 0) threads = defaultThreadCount();
    enterRunStage(context, RunStage::readingGraph);
    requireReadableInput("graph file", path);
    // The rows go straight into the adjacency index as they are read.
    AdjacencyBuilder builder;
    const MemoryLimit memory = usableMemory();
    threads = threadsWithin(memory, threads);
    builder.memoryLimitBytes = memory.bytes;
    builder.memoryLimitIsTheMachines = memory.isTheMachines;
    builder.memoryLimitIsAddressSpace = memory.isAddressSpace;
    IgnoredTextNotes notes;
    const std::atomic<bool>* stop = runStopFlag(context);
    try {
        readGraphRows(path, ReadOptions{defaultReadBlockSize, threads, &notes},
                      [&builder, stop](const DistanceRow* rows, std::size_t count) {
                          if (stop != nullptr && stop->load()) throw RunInterrupted{};
                          appendRows(builder, rows, count);
                      });
    } catch (const IndexTooLarge& tooLarge) {
        throw RunStop(ErrorKind::outOfMemory, indexTooLargeMessage(tooLarge, path));
    }
    for (const std::string& text : readNoteWarnings(notes, path)) warnRun(context, text);
    return finishLoadedGraph(builder, path, threads, context);
}

LoadedGraph finishLoadedGraph(AdjacencyBuilder& builder, const std::string& path, unsigned threads,
                              RunContext& context) {
    if (threads == 0) threads = defaultThreadCount();
    if (entryCount(builder.index) == 0) {
        stopRun(exitInvalidInput, "the graph file " + quotedPath(path) +
                                      " holds no data line with a quasimetric embedding distance "
                                      "above 0; at least one is needed");
    }
    enterRunStage(context, RunStage::buildingIndex);
    LoadedGraph graph;
    graph.path = path;
    graph.adjacency = finishAdjacencyMap(builder, threads);
    warnRunIf(context, duplicateTargetsWarning(findDuplicateTargets(graph.adjacency), path));
    graph.rows = entryCount(graph.adjacency);
    // The ranking sums each list in row order, so it comes before the sort.
    graph.rankedPoints = rankPoints(graph.adjacency);
    enterRunStage(context, RunStage::sortingLists);
    sortAdjacencyLists(graph.adjacency, threads);
    return graph;
}
