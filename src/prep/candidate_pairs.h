// The queue of candidate location pairs: its source list, notice and progress line.
#pragma once

#include <cstdint>
#include <ostream>

#include "model/records.h"
#include "prep/candidate_order.h"
#include "prep/queue_memory.h"

inline constexpr const char* readingGraphNotice =
    "Reading graph. This step may take several minutes. Want to speed up? Add a boundary file.";

// The points whose ordered pairs fill the queue: the boundary points when
// boundaryGiven (even when there are none), else the ranked points in rank order.
PointList candidateSourceList(bool boundaryGiven, const PointList& boundaryPoints, const RankedPoints& rankedPoints);

// Writes the reading notice, builds the queue of every ordered pair (L[e], L[i])
// of the source list L, self-pairs included, and writes the progress line of
// the n*n insertion attempts (with the boundary label when boundaryGiven).
// Before building, throws QueueTooLarge when the estimate for the queue and
// the search exceeds memoryLimitBytes (0: no limit).
CandidateQueue buildCandidatePairs(bool boundaryGiven, const PointList& boundaryPoints,
                                   const RankedPoints& rankedPoints, std::ostream& out,
                                   std::uint64_t generatorCount = 0,
                                   std::uint64_t memoryLimitBytes = physicalMemoryBytes());
