// The straightforward candidate queue and placement search, kept as the reference
// that the faster code must match byte for byte.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "driver/run_stages.h"
#include "model/containers.h"
#include "search/search_history.h"

namespace literal {

// Fills a real CandidatePairSet with every ordered pair of the source list,
// writing the notice and one progress write (flushed) per whole value.
CandidatePairSet buildCandidatePairs(bool boundaryGiven, const PointList& boundaryPoints,
                                     const RankedPoints& rankedPoints, std::ostream& out);

// Recomputes every overlap of every pass with fresh hash sets, taking the
// replacement pairs from the front of the set.
SearchHistory runPlacementSearch(const RankedPoints& rankedPoints, std::int32_t generatorCount, CoverageMap& coverage,
                                 CandidatePairSet& candidatePairs, WallTime startTime, std::ostream& out);

// The literal queue and search as one engine for whole runs (see PlacementEngine):
// the text they write is told to events as the notices and progress values it
// shows, in its order.
SearchHistory literalPlacementEngine(bool boundaryGiven, const PointList& boundaryPoints,
                                     const RankedPoints& rankedPoints, std::int32_t generatorCount,
                                     CoverageMap& coverage, WallTime startTime, RunEvents& events, StageClock& stages);

// Tells events what console text shows: the queue's and the search's notices
// and progress lines. Throws std::invalid_argument at text it does not know.
void tellConsoleText(const std::string& text, RunEvents& events);

}  // namespace literal
