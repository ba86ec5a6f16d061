/*
 * Picks the list of locations, checks the estimated memory for its pairs against the limit before
 * the queue is allocated, builds the queue from that list, and then reports progress over its n*n
 * insertion attempts.
 */
#include "prep/candidate_pairs.h"

#include <cstdint>

PointList candidateSourceList(bool boundaryGiven, const PointList& boundaryPoints, const RankedPoints& rankedPoints) {
    if (boundaryGiven) return boundaryPoints;
    PointList points;
    points.reserve(rankedPoints.size());
    for (const RankedPoint& ranked : rankedPoints) points.push_back(ranked.point);
    return points;
}

CandidateQueue buildCandidatePairs(bool boundaryGiven, const PointList& boundaryPoints,
                                   const RankedPoints& rankedPoints, RunEvents& events, std::uint64_t generatorCount,
                                   std::uint64_t memoryLimitBytes) {
    events.notice(RunNotice::readingGraph);
    const PointList source = candidateSourceList(boundaryGiven, boundaryPoints, rankedPoints);
    if (source.empty()) return CandidateQueue{};
    if (memoryLimitBytes > 0) {
        // Boundary points may repeat, but the queue holds each distinct pair once, so only
        // distinct points count. Ranked points come one per source point, so their number serves
        // as it is.
        const std::uint64_t locations = boundaryGiven ? countDistinctPoints(source) : source.size();
        const std::uint64_t needed = estimateCandidateQueueBytes(locations, generatorCount, overlapTableBudgetBytes);
        if (needed > memoryLimitBytes) throw QueueTooLarge{locations, needed, memoryLimitBytes};
    }
    CandidateQueue queue = buildCandidateQueue(source);
    // One progress value per insertion attempt, duplicates included, as the
    // attempts of the double loop would show it.
    StageProgress progress =
        startStageProgress(events, RunStage::buildingQueue, boundaryGiven ? queueOfBoundaryPoints : nullptr);
    const std::uint64_t n = source.size();
    const double total = static_cast<double>(n * n);
    // The queue is already complete here; the loop only reports. For n = 3 the percentages run
    // from 0 through 11.1 up to 88.9, so 100 is never reached.
    for (std::uint64_t attempt = 0; attempt < n * n; ++attempt) {
        reportProgress(progress, shownPercent(static_cast<double>(attempt) * 100.0 / total));
    }
    return queue;
}
