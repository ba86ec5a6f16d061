/*
 * Runs the search for one request and turns its history into the report to be written. The engine
 * builds the candidate queue and consumes it in the search, entering a stage before each; the
 * report is then selected, its figures are corrected where the history has a single record, and
 * warnings are attached last, so that they speak of the final placement.
 */
#include "run/search_stage.h"

#include "prep/candidate_pairs.h"
#include "run/placement_checks.h"
#include "run/run_failure.h"
#include "run/run_warnings.h"
#include "search/placement_overlaps.h"
#include "search/placement_search.h"

SearchHistory fastPlacementEngine(bool boundaryGiven, const PointList& boundaryPoints, const RankedPoints& rankedPoints,
                                  std::int32_t generatorCount, CoverageMap& coverage, WallTime startTime,
                                  std::ostream& out, StageClock& stages) {
    enterStage(stages, RunStage::buildingQueue);
    // The queue has to exist before the search starts, and both steps write their console output
    // to the same stream.
    CandidateQueue queue = buildCandidatePairs(boundaryGiven, boundaryPoints, rankedPoints, out,
                                               static_cast<std::uint64_t>(generatorCount));
    enterStage(stages, RunStage::searching);
    return runPlacementSearch(rankedPoints, generatorCount, coverage, queue, startTime, out);
}

RunReport searchPlacement(const LoadedGraph& graph, PreparedPlacement& prepared, const PlacementRequest& request,
                          WallTime startTime, RunContext& context) {
    const PlacementEngine engine = request.engine != nullptr ? request.engine : fastPlacementEngine;
    const SearchHistory history =
        engine(request.boundaryGiven, prepared.boundaryPoints, graph.rankedPoints, request.generatorCount,
               prepared.coverage, startTime, context.text, context.stages);
    enterRunStage(context, RunStage::writingResults);
    std::optional<RunReport> selected = selectRunReport(history);
    // The dereference below relies on stopRun not returning, because an empty history leaves
    // nothing selected.
    if (!selected) stopRun(exitFailure, "no placement could be evaluated");
    RunReport report = *selected;
    if (history.placementHistory.size() == 1) {
        // The only record is a pass cut short at its first complete overlap;
        // its figures cover only the pairs evaluated before it.
        const PlacementOverlaps all =
            placementOverlaps(prepared.coverage, report.locations, prepared.neighbourhoodSize);
        // Only the two overlap figures are replaced; the locations and the processing time stay as
        // selected.
        report.maxOverlap = all.maximum;
        report.meanOverlap = all.mean;
        warnAboutPlacement(context, report, request.optimise ? singleRecordReplacedWarning : singleRecordWarning);
    }
    const std::string subject = placementSubject(request.optimise);
    // The text is passed on even when no location is shared and it is empty, so warnAboutPlacement
    // has to accept an empty text.
    warnAboutPlacement(context, report, sharedLocationsWarning(report.locations, subject));
    if (request.boundaryGiven) {
        warnAboutPlacement(context, report,
                           offBoundarySensorsWarning(report.locations, prepared.boundaryPoints, subject));
    }
    return report;
}
