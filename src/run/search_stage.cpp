/*
 * Runs the placement search and turns its history into a report, and can tell beforehand whether
 * the search is worth its time. The engine fills the history, one placement is selected from it,
 * and warnings are then raised on that selection. The cost estimate needs only sizes, so it can be
 * asked for before any queue is built; a non-empty reason means the search is to be skipped, and
 * unsearchedReport supplies the report in its place.
 */
#include "run/search_stage.h"

#include <cstdio>

#include "prep/candidate_pairs.h"
#include "prep/queue_memory.h"
#include "run/placement_checks.h"
#include "run/run_failure.h"
#include "run/run_warnings.h"
#include "search/placement_overlaps.h"
#include "search/placement_search.h"

SearchHistory fastPlacementEngine(bool boundaryGiven, const PointList& boundaryPoints, const RankedPoints& rankedPoints,
                                  std::int32_t generatorCount, CoverageMap& coverage, WallTime startTime,
                                  RunEvents& events, StageClock& stages) {
    // Each stage is entered just before its work, so that building the queue and searching it are
    // timed apart.
    enterStage(stages, RunStage::buildingQueue);
    CandidateQueue queue = buildCandidatePairs(boundaryGiven, boundaryPoints, rankedPoints, events,
                                               static_cast<std::uint64_t>(generatorCount));
    enterStage(stages, RunStage::searching);
    return runPlacementSearch(rankedPoints, generatorCount, coverage, queue, startTime, events);
}

RunReport searchPlacement(const LoadedGraph& graph, PreparedPlacement& prepared, const PlacementRequest& request,
                          WallTime startTime, RunContext& context) {
    const PlacementEngine engine = request.engine != nullptr ? request.engine : fastPlacementEngine;
    const SearchHistory history =
        engine(request.boundaryGiven, prepared.boundaryPoints, graph.rankedPoints, request.generatorCount,
               prepared.coverage, startTime, *context.events, context.stages);
    // The engine enters its own stages through context.stages, so this one may be entered only
    // after it returns.
    enterRunStage(context, RunStage::writingResults);
    std::optional<RunReport> selected = selectRunReport(history);
    // The dereference below relies on stopRun not returning.
    if (!selected) stopRun(exitFailure, "no placement could be evaluated");
    RunReport report = *selected;
    if (history.placementHistory.size() == 1) {
        // The only record is a pass cut short at its first complete overlap;
        // its figures cover only the pairs evaluated before it.
        const PlacementOverlaps all =
            placementOverlaps(prepared.coverage, report.locations, prepared.neighbourhoodSize);
        // Only these two figures are replaced; the locations and the processing time stay as
        // selected.
        report.maxOverlap = all.maximum;
        report.meanOverlap = all.mean;
        warnAboutPlacement(context, report, request.optimise ? singleRecordReplacedWarning : singleRecordWarning);
    }
    const std::string subject = placementSubject(request.optimise);
    warnAboutPlacement(context, report, sharedLocationsWarning(report.locations, subject));
    // Without a boundary the list of boundary points is empty, so there is nothing to compare the
    // sensors with.
    if (request.boundaryGiven) {
        warnAboutPlacement(context, report,
                           offBoundarySensorsWarning(report.locations, prepared.boundaryPoints, subject));
    }
    return report;
}

SearchCost estimateSearchCost(std::uint64_t candidates, std::int32_t generatorCount, std::uint64_t neighbourhoodSize) {
    SearchCost cost;
    cost.pairs = candidates < 2 ? 0 : candidates * (candidates - 1);
    // For 10,000 candidates, N = 10 and K = 1,000 there are 99,990,000 pairs of 80 + 500 = 580
    // units each, about 93 s. Dividing as double keeps the half of an odd K.
    const double unitsPerPair = 8.0 * static_cast<double>(generatorCount) + static_cast<double>(neighbourhoodSize) / 2;
    cost.seconds = static_cast<double>(cost.pairs) * unitsPerPair / searchUnitsPerSecond;
    return cost;
}

std::string searchSkipReason(const SearchCost& cost, double optimiserSeconds) {
    // An estimate equal to the limit still lets the search run.
    if (cost.seconds <= optimiserSeconds) return "";
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.3g s", cost.seconds);
    char limit[64];
    std::snprintf(limit, sizeof limit, "%g s", optimiserSeconds);
    return "the search was not run: its queue of " + std::to_string(cost.pairs) + " candidate pairs would take about " +
           seconds + ", longer than the optimiser's limit of " + limit +
           ", so the optimiser started from a placement of its own and the search's own figures were not computed";
}

std::string searchLeftOutReason(const LoadedGraph& graph, const PlacementRequest& request,
                                const PointList& boundaryPoints, std::uint64_t neighbourhoodSize) {
    if (!request.optimise || request.evaluatedLocations) return "";
    // Repeated boundary points are counted once; counting rows instead would inflate the estimate
    // roughly with the square of the repetition.
    const std::uint64_t candidates =
        request.boundaryGiven ? countDistinctPoints(boundaryPoints) : graph.rankedPoints.size();
    // A searchSkipSeconds that is set takes precedence over the optimiser's limit, even when it is
    // 0.
    return searchSkipReason(estimateSearchCost(candidates, request.generatorCount, neighbourhoodSize),
                            request.searchSkipSeconds ? *request.searchSkipSeconds : request.optimiseSeconds);
}

RunReport unsearchedReport(WallTime startTime) {
    RunReport report;
    // The cast drops the fraction: 1.2349 s becomes 1234 ms.
    report.processingMilliseconds = static_cast<std::int64_t>(secondsSince(startTime) * 1000);
    return report;
}
