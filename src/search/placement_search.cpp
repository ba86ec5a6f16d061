#include "search/placement_search.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

// Counts of every sensor pair of the current placement, and for each sensor
// the first later sensor whose count reaches the threshold (n when none).
struct PairCounts {
    std::size_t n = 0;
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> counts;  // n x n, symmetric
    std::vector<std::size_t> firstConflict;
    std::uint32_t threshold = 0;
};

std::uint32_t countAt(const PairCounts& state, std::size_t r, std::size_t c) { return state.counts[r * state.n + c]; }

std::size_t scanRow(const PairCounts& state, std::size_t r) {
    for (std::size_t c = r + 1; c < state.n; ++c) {
        if (countAt(state, r, c) >= state.threshold) return c;
    }
    return state.n;
}

void recountSensor(PairCounts& state, const OverlapTable& table, std::size_t k) {
    for (std::size_t c = 0; c < state.n; ++c) {
        const std::uint32_t count = overlapCount(table, state.ids[k], state.ids[c]);
        state.counts[k * state.n + c] = count;
        state.counts[c * state.n + k] = count;
    }
}

void rescanAllRows(PairCounts& state) {
    for (std::size_t r = 0; r < state.n; ++r) state.firstConflict[r] = scanRow(state, r);
}

// After sensors i < j moved: rows beyond j look only at columns beyond
// themselves, so only rows up to j can change.
void updateConflicts(PairCounts& state, std::size_t i, std::size_t j) {
    for (std::size_t r = 0; r <= j; ++r) {
        std::size_t first = state.firstConflict[r];
        if (r == i || r == j || first == i || first == j) {
            state.firstConflict[r] = scanRow(state, r);
            continue;
        }
        if (r < i && i < first && countAt(state, r, i) >= state.threshold) first = i;
        if (j < first && countAt(state, r, j) >= state.threshold) first = j;
        state.firstConflict[r] = first;
    }
}

// The overlaps a pass evaluates in order, up to and including pair (lastI, lastJ).
void passOverlapsUpTo(const PairCounts& state, std::size_t lastI, std::size_t lastJ, double divisor,
                      std::vector<double>& overlaps) {
    overlaps.clear();
    for (std::size_t i = 0; i < state.n; ++i) {
        for (std::size_t j = i + 1; j < state.n; ++j) {
            overlaps.push_back(static_cast<double>(countAt(state, i, j)) / divisor);
            if (i == lastI && j == lastJ) return;
        }
    }
}

std::uint32_t largestCount(const PairCounts& state) {
    std::uint32_t largest = 0;
    for (std::size_t i = 0; i < state.n; ++i) {
        for (std::size_t j = i + 1; j < state.n; ++j) largest = std::max(largest, countAt(state, i, j));
    }
    return largest;
}

}  // namespace

SearchHistory runPlacementSearch(const RankedPoints& rankedPoints, std::int32_t generatorCount,
                                 const CoverageMap& coverage, CandidateQueue& candidatePairs, WallTime startTime,
                                 RunEvents& events, std::uint64_t tableBudgetBytes) {
    const std::int64_t sourceCount = static_cast<std::int64_t>(rankedPoints.size());
    if (generatorCount < 2 || sourceCount < 2 * static_cast<std::int64_t>(generatorCount)) {
        throw std::invalid_argument("the search needs at least 2 sensors and twice as many source points");
    }
    const auto neighbourhoodSize = static_cast<std::int32_t>(
        std::floor(static_cast<double>(sourceCount - generatorCount) / static_cast<double>(generatorCount)));
    const double divisor = static_cast<double>(neighbourhoodSize);

    PointList placement;
    for (std::int32_t k = 0; k < generatorCount; ++k) {
        placement.push_back(rankedPoints[static_cast<std::size_t>(k)].point);
    }

    events.notice(RunNotice::searchStarting);
    SearchHistory history;
    if (candidateQueueEmpty(candidatePairs)) return history;
    const std::uint64_t startingPairCount = candidatePairs.remaining;

    PointList locations = placement;
    locations.insert(locations.end(), candidatePairs.points.begin(), candidatePairs.points.end());
    const OverlapTable table = buildOverlapTable(coverage, locations, tableBudgetBytes);
    std::vector<std::uint32_t> candidateIds;
    candidateIds.reserve(candidatePairs.points.size());
    for (const Point& point : candidatePairs.points) candidateIds.push_back(locationId(table, point));
    const std::uint32_t pointCount = static_cast<std::uint32_t>(candidatePairs.points.size());

    PairCounts state;
    state.n = placement.size();
    for (const Point& sensor : placement) state.ids.push_back(locationId(table, sensor));
    state.counts.assign(state.n * state.n, 0);
    for (std::size_t k = 0; k < state.n; ++k) recountSensor(state, table, k);
    // The first threshold is an overlap of 1.0, that is a count of K.
    state.threshold = static_cast<std::uint32_t>(neighbourhoodSize);
    state.firstConflict.assign(state.n, state.n);
    rescanAllRows(state);

    StageProgress progress = startStageProgress(events, RunStage::searching);
    std::vector<double> overlaps;
    for (;;) {
        std::size_t i = 0;
        while (i < state.n && state.firstConflict[i] == state.n) ++i;
        if (i == state.n) {
            // No pair reaches the threshold: the pass is accepted and its
            // maximum becomes the new threshold.
            passOverlapsUpTo(state, state.n, state.n, divisor, overlaps);
            appendRecord(history, overlaps, placement, startTime);
            state.threshold = largestCount(state);
            rescanAllRows(state);
            continue;
        }
        const std::size_t j = state.firstConflict[i];
        popCandidate(candidatePairs);
        const std::uint64_t remaining = candidatePairs.remaining;
        reportProgress(progress, shownPercent(100.0 - static_cast<double>(remaining) * 100.0 /
                                                          static_cast<double>(startingPairCount)));
        if (remaining == 0) {
            passOverlapsUpTo(state, i, j, divisor, overlaps);
            appendRecord(history, overlaps, placement, startTime);
            return history;
        }
        const std::uint32_t node = candidatePairs.head;
        placement[i] = candidatePairs.points[node / pointCount];
        placement[j] = candidatePairs.points[node % pointCount];
        state.ids[i] = candidateIds[node / pointCount];
        state.ids[j] = candidateIds[node % pointCount];
        // Each conflict takes the next pair of the queue, so the pairs to come
        // are known: fetch the link two pairs ahead, and the counts of the
        // pair after that against today's sensors (all but a few of which
        // will still be in place), while this move is worked out. The two
        // links read here were fetched the same way by earlier moves.
        const std::uint32_t following = candidatePairs.next[node];
        if (following != kCandidateQueueEnd) {
            const std::uint32_t later = candidatePairs.next[following];
            if (later != kCandidateQueueEnd) {
                __builtin_prefetch(&candidatePairs.next[later]);
                prefetchOverlapCounts(table, candidateIds[later / pointCount], state.ids.data(), state.n);
                prefetchOverlapCounts(table, candidateIds[later % pointCount], state.ids.data(), state.n);
            }
        }
        recountSensor(state, table, i);
        recountSensor(state, table, j);
        updateConflicts(state, i, j);
    }
}
