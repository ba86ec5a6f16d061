// The search stage: the candidate queue and the placement search, and the placement they report.
#pragma once

#include <cstdint>
#include <ostream>

#include "model/containers.h"
#include "run/run_context.h"
#include "run/run_report.h"
#include "run/run_types.h"
#include "search/search_history.h"

// The queue replayed in hash-set order and the search by integer counts.
SearchHistory fastPlacementEngine(bool boundaryGiven, const PointList& boundaryPoints, const RankedPoints& rankedPoints,
                                  std::int32_t generatorCount, CoverageMap& coverage, WallTime startTime,
                                  std::ostream& out, StageClock& stages);

// Runs the request's engine and selects the placement to report; its processing time
// counts from startTime. A search that recorded only one pass has its figures
// taken over all pairs of that placement. Warns about what is suspect in it.
RunReport searchPlacement(const LoadedGraph& graph, PreparedPlacement& prepared, const PlacementRequest& request,
                          WallTime startTime, RunContext& context);
