// The search stage: the candidate queue and the placement search, and the placement they report.
#pragma once

#include <cstdint>
#include <ostream>

#include "io/run_summary.h"
#include "model/containers.h"
#include "run/run_context.h"
#include "run/run_types.h"
#include "search/search_history.h"

// Builds the candidate queue and runs the placement search, writing their
// console output to out. Enters a stage before each step.
using PlacementEngine = SearchHistory (*)(bool boundaryGiven, const PointList& boundaryPoints,
                                          const RankedPoints& rankedPoints, std::int32_t generatorCount,
                                          CoverageMap& coverage, WallTime startTime, std::ostream& out,
                                          StageClock& stages);

// The queue replayed in hash-set order and the search by integer counts.
SearchHistory fastPlacementEngine(bool boundaryGiven, const PointList& boundaryPoints,
                                  const RankedPoints& rankedPoints, std::int32_t generatorCount,
                                  CoverageMap& coverage, WallTime startTime, std::ostream& out,
                                  StageClock& stages);

// Runs the engine and selects the placement to report; its processing time
// counts from startTime. A search that recorded only one pass has its figures
// taken over all pairs of that placement. Warns about what is suspect in it.
RunReport searchPlacement(const LoadedGraph& graph, PreparedPlacement& prepared, const PlacementRequest& request,
                          PlacementEngine engine, WallTime startTime, RunContext& context);
