// The overlap-reduction search: moves conflicting sensor pairs onto queued candidates.
#pragma once

#include <cstdint>
#include "model/containers.h"
#include "model/run_events.h"
#include "prep/candidate_order.h"
#include "search/overlap_table.h"
#include "search/search_history.h"

// Starts from the generatorCount highest-ranked points. Each pass evaluates
// the pairs (0,1), (0,2), ..., (N-2,N-1); the first whose overlap reaches the
// threshold is a conflict: the queue's first pair is dropped and the two
// sensors move to the new first pair. A pass without conflict is recorded and
// its maximum becomes the threshold. The pass interrupted when the queue runs
// dry is recorded last. Gives the start notice and reports its progress to events.
//
// Overlaps are counts c over a common divisor K, so c/K >= m/K exactly when
// c >= m: the search compares counts, keeps the counts of the current
// placement's pairs, recomputes only the pairs of the two sensors that moved,
// and keeps for every sensor the first later sensor it conflicts with. The
// records hold the same doubles a pass computing every overlap would.
// Requires generatorCount >= 2 and at least twice as many ranked points
// (so that the divisor K is at least 1); throws std::invalid_argument otherwise.
SearchHistory runPlacementSearch(const RankedPoints& rankedPoints, std::int32_t generatorCount,
                                 const CoverageMap& coverage, CandidateQueue& candidatePairs, WallTime startTime,
                                 RunEvents& events, std::uint64_t tableBudgetBytes = overlapTableBudgetBytes);
