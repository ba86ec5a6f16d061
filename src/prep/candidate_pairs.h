// The queue of candidate location pairs: its source list, and its notice and progress as events.
#pragma once

#include <cstdint>
#include "model/records.h"
#include "model/run_events.h"
#include "prep/candidate_order.h"
#include "prep/queue_memory.h"

// The points whose ordered pairs fill the queue: the boundary points when
// boundaryGiven (even when there are none), else the ranked points in rank order.
PointList candidateSourceList(bool boundaryGiven, const PointList& boundaryPoints, const RankedPoints& rankedPoints);

// Gives the reading notice, builds the queue of every ordered pair (L[e], L[i])
// of the source list L, self-pairs included, and reports the progress of the
// n*n insertion attempts (as queueOfBoundaryPoints when boundaryGiven).
// Before building, throws QueueTooLarge when the estimate for the queue and
// the search exceeds memoryLimitBytes (0: no limit).
CandidateQueue buildCandidatePairs(bool boundaryGiven, const PointList& boundaryPoints,
                                   const RankedPoints& rankedPoints, RunEvents& events,
                                   std::uint64_t generatorCount = 0,
                                   std::uint64_t memoryLimitBytes = physicalMemoryBytes());
