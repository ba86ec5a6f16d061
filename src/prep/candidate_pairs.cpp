#include "prep/candidate_pairs.h"

#include <cstdint>

#include "io/progress_line.h"

PointList candidateSourceList(bool boundaryGiven, const PointList& boundaryPoints,
                              const RankedPoints& rankedPoints) {
    if (boundaryGiven) return boundaryPoints;
    PointList points;
    points.reserve(rankedPoints.size());
    for (const RankedPoint& ranked : rankedPoints) points.push_back(ranked.point);
    return points;
}

CandidatePairSet buildCandidatePairs(bool boundaryGiven, const PointList& boundaryPoints,
                                     const RankedPoints& rankedPoints, std::ostream& out) {
    out << readingGraphNotice << std::endl;
    CandidatePairSet pairs;
    const PointList source = candidateSourceList(boundaryGiven, boundaryPoints, rankedPoints);
    if (source.empty()) return pairs;
    const char* label = boundaryGiven ? pairQueueBoundaryLabel : pairQueueLabel;
    const std::uint64_t n = source.size();
    const double total = static_cast<double>(n * n);
    std::uint64_t attempts = 0;
    for (const Point& first : source) {
        for (const Point& second : source) {
            pairs.insert(PointPair{first, second});
            writeProgress(out, label, shownPercent(static_cast<double>(attempts) * 100.0 / total));
            ++attempts;
        }
    }
    return pairs;
}
