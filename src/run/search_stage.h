// The search stage: the candidate queue and the placement search, and the placement they report.
#pragma once

#include <cstdint>
#include <string>

#include "model/containers.h"
#include "run/run_context.h"
#include "run/run_report.h"
#include "run/run_types.h"
#include "search/search_history.h"

// The queue replayed in hash-set order and the search by integer counts.
SearchHistory fastPlacementEngine(bool boundaryGiven, const PointList& boundaryPoints, const RankedPoints& rankedPoints,
                                  std::int32_t generatorCount, CoverageMap& coverage, WallTime startTime,
                                  RunEvents& events, StageClock& stages);

// Runs the request's engine and selects the placement to report; its processing time
// counts from startTime. A search that recorded only one pass has its figures
// taken over all pairs of that placement. Warns about what is suspect in it.
RunReport searchPlacement(const LoadedGraph& graph, PreparedPlacement& prepared, const PlacementRequest& request,
                          WallTime startTime, RunContext& context);

// What the search would cost, told from the sizes alone. Its queue holds
// every ordered pair of the C candidate locations, and it takes them one by
// one: each recounts the pairs of the two sensors it moves (2N count reads,
// scattered over a count table of C x C) after the table was filled (K per
// pair of candidates). So the work is C (C - 1) (8N + K / 2) units, the count
// reads weighted by what their cache misses cost; measured at 10,000
// candidates, a unit takes 1.6 ns (the stages of the queue and the search
// together, which run on one thread).
struct SearchCost {
    std::uint64_t pairs = 0;  // C (C - 1)
    double seconds = 0.0;     // the estimate
};
inline constexpr double searchUnitsPerSecond = 6.25e8;
SearchCost estimateSearchCost(std::uint64_t candidates, std::int32_t generatorCount, std::uint64_t neighbourhoodSize);

// With the optimiser: why the search is left out, or empty when it runs. It
// is left out when its estimate exceeds the optimiser's time limit, that is
// when waiting for it would cost more than the optimiser may spend; the
// optimiser then starts from a placement of its own. One sentence, no final
// full stop.
std::string searchSkipReason(const SearchCost& cost, double optimiserSeconds);

// searchSkipReason for this request on this graph: with the optimiser, the
// queue's candidates (the distinct boundary points, or every source point),
// the count and K against request.searchSkipSeconds or the optimiser's
// limit. Empty without the optimiser, when scoring a layout, or when the
// search runs.
std::string searchLeftOutReason(const LoadedGraph& graph, const PlacementRequest& request,
                                const PointList& boundaryPoints, std::uint64_t neighbourhoodSize);

// The report of a placement the search did not make: no locations, the
// processing time up to now.
RunReport unsearchedReport(WallTime startTime);
