/*
 * Scores a layout that is given rather than searched for. The layout is checked first: its size
 * must match the generator count and every location must be a source point, or the run stops
 * before any figure is computed. The overlaps then come from the prepared coverage, and the
 * warnings follow once the report is filled.
 */
#include "run/evaluate_stage.h"

#include <chrono>

#include "run/run_failure.h"
#include "run/run_warnings.h"
#include "search/placement_overlaps.h"

namespace {

// Sensors of the given layout that stand where no boundary point is; empty when none.
std::string sensorsOffBoundaryWarning(const PointList& locations, const PointList& boundaryPoints) {
    // The set makes each lookup constant time on average. Sensors are counted, not places: three
    // sensors sharing one location off the boundary count as 3.
    const PointSet boundary(boundaryPoints.begin(), boundaryPoints.end());
    PointList outside;
    for (const Point& p : locations) {
        if (boundary.count(p) == 0) outside.push_back(p);
    }
    if (outside.empty()) return "";
    return "the placement puts " + std::to_string(outside.size()) + " of its " + std::to_string(locations.size()) +
           " sensors at locations that are not boundary points: " + firstFewPoints(outside);
}

}  // namespace

RunReport evaluateLocations(const LoadedGraph& graph, const PreparedPlacement& prepared,
                            const PlacementRequest& request, const PointList& locations, WallTime startTime,
                            RunContext& context) {
    enterRunStage(context, RunStage::scoring);
    if (locations.size() != static_cast<std::size_t>(request.generatorCount)) {
        stopRun(exitInvalidInput, "the placement to score holds " + std::to_string(locations.size()) +
                                      " locations, not the " + std::to_string(request.generatorCount) +
                                      " generators asked for");
    }
    // The first location that is not a source stops the run. Sensors are numbered from 1 in the
    // message, so index 0 is reported as sensor 1.
    for (std::size_t i = 0; i < locations.size(); ++i) {
        if (findSource(graph.adjacency, locations[i])) continue;
        stopRun(exitInvalidInput, "the placement to score, sensor " + std::to_string(i + 1) + " at " +
                                      pointText(locations[i]) +
                                      ", is not a source point of the graph; it would cover nothing");
    }
    RunReport report;
    report.locations = locations;
    const PlacementOverlaps overlaps = placementOverlaps(prepared.coverage, locations, prepared.neighbourhoodSize);
    report.maxOverlap = overlaps.maximum;
    report.meanOverlap = overlaps.mean;
    // The time runs from the caller's startTime, so it includes whatever was done between that
    // moment and this call, but not the warnings below. Fractions are cut off: 1999 microseconds
    // count as 1 millisecond.
    report.processingMilliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::now() - startTime).count();
    warnAboutPlacement(context, report, sharedLocationsWarning(locations));
    // Without a boundary the check would have no meaning: against an empty list, every sensor
    // would count as off it.
    if (request.boundaryGiven) {
        warnAboutPlacement(context, report, sensorsOffBoundaryWarning(locations, prepared.boundaryPoints));
    }
    enterRunStage(context, RunStage::writingResults);
    return report;
}
