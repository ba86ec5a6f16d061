#include "run/optimise_stage.h"

#include <string>

#include "model/parallel.h"
#include "optimise/optimiser.h"
#include "optimise/time_budgets.h"
#include "prep/queue_memory.h"
#include "run/placement_checks.h"
#include "run/run_warnings.h"

OptimisationReport optimiseSearchedPlacement(PreparedPlacement& prepared, const PlacementRequest& request,
                                             RunReport& report, RunContext& context) {
    enterRunStage(context, RunStage::optimising);
    OptimiserInput input;
    input.generatorCount = request.generatorCount;
    input.neighbourhoodSize = prepared.neighbourhoodSize;
    input.candidates = prepared.candidates;
    input.kept = prepared.kept;
    input.start = report.locations;
    input.timeLimitSeconds = request.optimiseSeconds;
    // A limit beyond the default buys more work; up to it the budgets are as given.
    input.budgets = budgetsForTimeLimit(request.optimiserBudgets ? *request.optimiserBudgets : OptimiserBudgets{},
                                        request.optimiseSeconds);
    input.threads = threadsWithin(usableMemory(), requestThreads(request));
    input.stopRequested = runStopFlag(context);
    input.branchRunner = request.branchRunner;
    input.progress = [&context](const char* phase, double percent) {
        context.events->progress(RunStage::optimising, percent, phase);
    };
    const OptimiserResult result = optimisePlacement(prepared.coverage, input);
    OptimisationReport optimisation;
    optimisation.literal = report;
    optimisation.lowerBound = result.lowerBound;
    optimisation.provenOptimal = result.provenOptimal;
    optimisation.sumProvenOptimal = result.sumProvenOptimal;
    optimisation.meanLowerBound = result.meanLowerBound;
    optimisation.sumLowerBound = result.sumLowerBound;
    optimisation.stoppedBy = result.stoppedBy;
    optimisation.seconds = result.seconds;
    optimisation.maximumCount = result.maximumCount;
    optimisation.countSum = result.countSum;
    optimisation.lowerBoundCount = result.lowerBoundCount;
    optimisation.candidates = prepared.candidates.size();
    optimisation.secondsToBestMaximum = result.secondsToBestMaximum;
    optimisation.secondsToProof = result.secondsToProof;
    optimisation.branchRunnerFailure = result.branchRunnerFailure;
    optimisation.notComparableReason = notComparableReason(report.locations, request.generatorCount,
                                                           prepared.candidates, prepared.kept, request.boundaryGiven);
    optimisation.literalComparable = optimisation.notComparableReason.empty();
    report.maxOverlap = result.maximumOverlap;
    report.meanOverlap = result.meanOverlap;
    report.locations = result.placement;
    // The warnings about the search's placement stay with it; the placement
    // reported now is checked the same way.
    report.warnings.clear();
    warnAboutPlacement(context, report, sharedLocationsWarning(report.locations));
    if (request.boundaryGiven) {
        warnAboutPlacement(
            context, report,
            offBoundarySensorsWarning(report.locations, prepared.boundaryPoints, placementSubject(false)));
    }
    enterRunStage(context, RunStage::writingResults);
    return optimisation;
}
