// The queue of candidate location pairs, filled as a hash set of ordered pairs.
#pragma once

#include <ostream>

#include "model/containers.h"
#include "model/records.h"

// Inserts every ordered pair (L[e], L[i]) of the source list L, self-pairs
// included: the boundary points when boundaryGiven, else the ranked points.
// Writes the reading notice and a progress line to out.
CandidatePairSet buildCandidatePairs(bool boundaryGiven, const PointList& boundaryPoints,
                                     const RankedPoints& rankedPoints, std::ostream& out);

// The source list of the queue and the label of its progress line.
PointList candidateSourceList(bool boundaryGiven, const PointList& boundaryPoints,
                              const RankedPoints& rankedPoints);

inline constexpr const char* readingGraphNotice =
    "Reading graph. This step may take several minutes. Want to speed up? Add a boundary file.";
