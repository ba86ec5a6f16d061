// The candidate pairs of a point list, in the order a filled CandidatePairSet iterates them.
//
// The placement search takes candidate pairs front to back from a
// CandidatePairSet filled by the double loop
//     for a in list: for b in list: set.insert(PointPair{a, b});
// so its results depend on that set's iteration order. Filling the real set is
// quadratic in chain length: the pair hash collides heavily (every (p, p)
// hashes to 0, (a, b) and (b, a) share a value, and a small grid has only a few
// values), so millions of pairs take hours. buildCandidateQueue produces the
// same order in linear time by replaying the standard library's insertion and
// growth rules on 32-bit node indices, without ever comparing or hashing pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/huge_pages.h"
#include "model/records.h"

// Marks the end of the queue in CandidateQueue::head and CandidateQueue::next.
inline constexpr std::uint32_t kCandidateQueueEnd = 0xFFFFFFFFu;

// Largest number of distinct points whose pairs fit in 32-bit node indices.
inline constexpr std::size_t kMaxCandidateQueuePoints = 65535;

// Node k stands for the pair (points[k / points.size()], points[k % points.size()]).
// The nodes reachable from head through next are the pairs not yet taken, in
// iteration order; remaining counts them.
struct CandidateQueue {
    std::vector<Point> points;        // distinct points, in first-occurrence order
    LargeVector<std::uint32_t> next;  // successor of each node, or kCandidateQueueEnd
    std::uint32_t head = kCandidateQueueEnd;
    std::uint64_t remaining = 0;
};

// The queue of all pairs of points in sourceList (duplicates included in the
// loop, each distinct pair once), ordered as a CandidatePairSet filled by the
// double loop would iterate them. Throws std::length_error when sourceList has
// more than kMaxCandidateQueuePoints distinct points.
CandidateQueue buildCandidateQueue(const PointList& sourceList);

// The same queue, built by filling a real CandidatePairSet with the double loop
// and copying its iteration order. Slow under heavy collisions; this is what
// buildCandidateQueue does where the replay is unavailable.
CandidateQueue buildCandidateQueueFromSet(const PointList& sourceList);

// A queue over the given distinct points that hands out pairsInOrder in that
// order. Every point of every pair must be one of points; each pair once.
CandidateQueue candidateQueueInOrder(std::vector<Point> points, const std::vector<PointPair>& pairsInOrder);

// The pair that node stands for.
PointPair candidateAt(const CandidateQueue& queue, std::uint32_t node);

bool candidateQueueEmpty(const CandidateQueue& queue);

// The first remaining pair. Throws std::out_of_range when the queue is empty.
PointPair frontCandidate(const CandidateQueue& queue);

// Removes the first remaining pair, as erasing begin() from the set would; the
// rest keep their order. Throws std::out_of_range when the queue is empty.
void popCandidate(CandidateQueue& queue);
