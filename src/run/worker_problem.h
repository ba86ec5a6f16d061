// The optimiser's problem of a placement request, built on a worker that searches part of its proof.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "optimise/clique_search.h"
#include "optimise/optimiser.h"
#include "optimise/root_branches.h"
#include "run/run_context.h"
#include "run/run_types.h"

// What a worker keeps for all its tasks of one optimisation: the prepared
// placement (its coverage sets), the problem over its candidates and the
// roots of the thresholds asked about, each built once.
struct WorkerProblem {
    PreparedPlacement prepared;
    std::unique_ptr<OptimiserProblem> optimiser;  // over prepared.coverage
    std::mutex mutex;                             // tasks may share a worker's problem across threads
    std::map<std::uint32_t, std::shared_ptr<const PreparedRoot>> roots;
};

// Prepares the request on the graph as runPlacement does (the same
// candidates, kept locations and coverage sets) and builds the optimiser's
// problem from them, so that a worker's threshold graphs and root branches are
// those of the run that asked for them. The request must ask for the
// optimiser. Stops as runPlacement does on input it cannot work with.
std::unique_ptr<WorkerProblem> buildWorkerProblem(const LoadedGraph& graph, const PlacementRequest& request,
                                                  RunContext& context);

// Searches a chunk of the root branches of the search at threshold (see
// searchRootBranches) within seconds, ending early once stopRequested is set
// (may be nullptr): the last result is then aborted and timed out. Throws
// TrelkError (failed) when this problem's root at threshold does not have
// branchCount branches, the run's count: then it is not the problem of the
// run that asked.
std::vector<RootBranchResult> searchWorkerBranches(WorkerProblem& worker, std::uint32_t threshold,
                                                   std::size_t branchCount, const BranchChunk& chunk, double seconds,
                                                   const std::atomic<bool>* stopRequested);
