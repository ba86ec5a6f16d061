// The optimiser's problem of a placement request, built on a worker that searches part of its proof.
#pragma once

#include <memory>

#include "optimise/optimiser.h"
#include "run/run_context.h"
#include "run/run_types.h"

// What a worker keeps for all its tasks of one optimisation: the prepared
// placement (its coverage sets) and the problem over its candidates.
struct WorkerProblem {
    PreparedPlacement prepared;
    std::unique_ptr<OptimiserProblem> optimiser;  // over prepared.coverage
};

// Prepares the request on the graph as runPlacement does (the same
// candidates, kept locations and coverage sets) and builds the optimiser's
// problem from them, so that a worker's threshold graphs and root branches are
// those of the run that asked for them. The request must ask for the
// optimiser. Stops as runPlacement does on input it cannot work with.
std::unique_ptr<WorkerProblem> buildWorkerProblem(const LoadedGraph& graph, const PlacementRequest& request,
                                                  RunContext& context);
