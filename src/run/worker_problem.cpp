/*
 * Builds an optimiser problem once and then serves many chunk searches from it. Each search finds
 * or prepares the root for its threshold under the worker's mutex, checks it against the run's
 * branch count, and searches its chunk after the lock is released.
 */
#include "run/worker_problem.h"

#include <stdexcept>
#include <string>

#include "model/error.h"
#include "model/parallel.h"
#include "run/prepare_stage.h"

std::unique_ptr<WorkerProblem> buildWorkerProblem(const LoadedGraph& graph, const PlacementRequest& request,
                                                  RunContext& context) {
    if (!request.optimise) throw std::invalid_argument("a worker's problem is the optimiser's: optimise must be set");
    checkPlacementRequest(request);
    auto worker = std::make_unique<WorkerProblem>();
    worker->prepared = preparePlacement(graph, request, context);
    const unsigned threads = requestThreads(request);
    // The optimiser works over worker->prepared.coverage, so prepared must already be in its final
    // place on the heap.
    worker->optimiser = buildOptimiserProblem(worker->prepared.coverage, worker->prepared.candidates,
                                              worker->prepared.kept, request.generatorCount, threads);
    return worker;
}

std::vector<RootBranchResult> searchWorkerBranches(WorkerProblem& worker, std::uint32_t threshold,
                                                   std::size_t branchCount, const BranchChunk& chunk, double seconds,
                                                   const std::atomic<bool>* stopRequested) {
    // The clock starts before the lock, so waiting for another task and preparing the root both
    // use up seconds.
    WorkLimit limit = startWorkLimit(seconds, stopRequested);
    std::shared_ptr<const PreparedRoot> root;
    {
        const std::lock_guard<std::mutex> lock(worker.mutex);
        const auto found = worker.roots.find(threshold);
        if (found != worker.roots.end()) {
            root = found->second;
        } else {
            // Preparing under the lock keeps two tasks from building the same root, though tasks
            // for other thresholds wait too.
            root = prepareRoot(worker.optimiser->problem, threshold, limit);
            // A null root is not stored, so a later task can try that threshold again.
            if (root) worker.roots.emplace(threshold, root);
        }
    }
    if (!root && timeIsUpNow(limit)) {
        RootBranchResult stopped;
        stopped.aborted = true;
        stopped.timedOut = true;
        return {stopped};
    }
    const std::size_t count = root ? rootBranchCount(*root) : 0;
    if (count != branchCount) {
        throw TrelkError(ErrorKind::failed, "this worker's search at threshold " + std::to_string(threshold) + " has " +
                                                std::to_string(count) + " root branches, the run's has " +
                                                std::to_string(branchCount) +
                                                ": it is not the problem of the run that asked");
    }
    return searchRootBranches(*root, chunk, limit);
}
