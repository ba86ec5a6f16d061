// The overlap-reduction search: moves conflicting sensor pairs onto queued candidates.
#pragma once

#include <cstdint>
#include <ostream>

#include "model/containers.h"
#include "search/search_history.h"

// Starts from the generatorCount highest-ranked points. Each pass evaluates
// the pairs (0,1), (0,2), ..., (N-2,N-1); the first whose overlap reaches the
// threshold is a conflict: the queue's first pair is dropped and the two
// sensors move to the new first pair. A pass without conflict is recorded and
// its maximum becomes the threshold. The pass interrupted when the queue runs
// dry is recorded last. Writes the start line and the progress line to out.
SearchHistory runPlacementSearch(const RankedPoints& rankedPoints, std::int32_t generatorCount,
                                 CoverageMap& coverage, CandidatePairSet& candidatePairs,
                                 WallTime startTime, std::ostream& out);
