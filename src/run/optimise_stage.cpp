#include "run/optimise_stage.h"

#include <string>

#include "model/parallel.h"
#include "optimise/optimiser.h"

OptimisationReport optimiseSearchedPlacement(PreparedPlacement& prepared, const PlacementRequest& request,
                                             RunReport& report, RunContext& context) {
    enterRunStage(context, "optimising the placement");
    OptimiserInput input;
    input.generatorCount = request.generatorCount;
    input.neighbourhoodSize = prepared.neighbourhoodSize;
    input.candidates = prepared.candidates;
    input.kept = prepared.kept;
    input.start = report.locations;
    input.timeLimitSeconds = request.optimiseSeconds;
    input.threads = request.threads == 0 ? defaultThreadCount() : request.threads;
    input.stopRequested = context.callbacks.stopRequested;
    if (context.callbacks.progress) {
        input.progress = [&context](const char* phase, double percent) {
            const std::string stage = std::string("optimising: ") + phase;
            context.callbacks.progress(stage.c_str(), percent);
        };
    }
    const OptimiserResult result = optimisePlacement(prepared.coverage, input);
    OptimisationReport optimisation;
    optimisation.literal = report;
    optimisation.lowerBound = result.lowerBound;
    optimisation.provenOptimal = result.provenOptimal;
    optimisation.stoppedBy = result.stoppedBy;
    optimisation.seconds = result.seconds;
    report.maxOverlap = result.maximumOverlap;
    report.meanOverlap = result.meanOverlap;
    report.locations = result.placement;
    enterRunStage(context, "writing the results");
    return optimisation;
}
