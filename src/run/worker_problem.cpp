#include "run/worker_problem.h"

#include <stdexcept>

#include "model/parallel.h"
#include "run/prepare_stage.h"

std::unique_ptr<WorkerProblem> buildWorkerProblem(const LoadedGraph& graph, const PlacementRequest& request,
                                                  RunContext& context) {
    if (!request.optimise) throw std::invalid_argument("a worker's problem is the optimiser's: optimise must be set");
    requireAtLeastTwoGenerators(request.generatorCount);
    auto worker = std::make_unique<WorkerProblem>();
    worker->prepared = preparePlacement(graph, request, context);
    const unsigned threads = request.threads == 0 ? defaultThreadCount() : request.threads;
    worker->optimiser = buildOptimiserProblem(worker->prepared.coverage, worker->prepared.candidates,
                                              worker->prepared.kept, request.generatorCount, threads);
    return worker;
}
