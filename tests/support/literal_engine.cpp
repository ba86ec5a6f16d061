/*
 * Searches for sensor placements by plain recomputation. The queue step fills an ordered set with
 * point pairs; the search starts from the top-ranked points and, whenever two sensors overlap too
 * much, replaces both with the pair at the front of that set, until the set is empty. Both steps
 * write console text to a stream. For whole runs literalPlacementEngine captures that text per
 * stage and tellConsoleText parses it back into events, so the parser must know everything the two
 * steps write.
 */
#include "support/literal_engine.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "io/progress_line.h"
#include "prep/candidate_pairs.h"

namespace literal {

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
            // Pairs of a point with itself are included, and a pair met twice is stored once
            // though it still counts as an attempt.
            pairs.insert(PointPair{first, second});
            // Written before the count goes up, so two points give 0, 25, 50 and 75, and 100 is
            // not reached.
            writeProgress(out, label, shownPercent(static_cast<double>(attempts) * 100.0 / total));
            ++attempts;
        }
    }
    return pairs;
}

SearchHistory runPlacementSearch(const RankedPoints& rankedPoints, std::int32_t generatorCount, CoverageMap& coverage,
                                 CandidatePairSet& candidatePairs, WallTime startTime, std::ostream& out) {
    const std::uint64_t startingPairCount = candidatePairs.size();
    const std::int64_t sourceCount = static_cast<std::int64_t>(rankedPoints.size());
    // The divisor of each overlap: 10 sources and 3 sensors give floor(7 / 3) = 2.
    const auto neighbourhoodSize = static_cast<std::int32_t>(
        std::floor(static_cast<double>(sourceCount - generatorCount) / static_cast<double>(generatorCount)));

    PointList placement;
    for (std::int32_t k = 0; k < generatorCount && k < sourceCount; ++k) {
        placement.push_back(rankedPoints[static_cast<std::size_t>(k)].point);
    }
    const std::size_t n = placement.size();

    out << std::endl << searchStartNotice << std::endl;
    SearchHistory history;
    if (candidatePairs.empty()) return history;

    double overlapThreshold = 1.0;
    std::vector<double> passOverlaps;
    for (;;) {
        passOverlaps.clear();
        bool conflict = false;
        std::size_t conflictI = 0;
        std::size_t conflictJ = 0;
        for (std::size_t i = 0; i < n && !conflict; ++i) {
            // Held while j runs; inserting other keys never moves a stored value.
            const PointSet& a = coverage[placement[i]];
            for (std::size_t j = i + 1; j < n; ++j) {
                const PointSet& b = coverage[placement[j]];
                PointSet common;
                for (const Point& p : a) {
                    if (b.count(p) != 0) common.insert(p);
                }
                const double overlap = static_cast<double>(common.size()) / static_cast<double>(neighbourhoodSize);
                passOverlaps.push_back(overlap);
                // Reaching the threshold is already a conflict: with a neighbourhood of 4 and a
                // threshold of 0.5, two shared points conflict and one does not. The scan stops
                // here, leaving passOverlaps partial.
                if (overlap >= overlapThreshold) {
                    conflict = true;
                    conflictI = i;
                    conflictJ = j;
                    break;
                }
            }
        }
        if (!conflict) {
            // The same placement is scanned again under the returned threshold, so the search
            // moves on only when that is no higher than one of this pass's overlaps.
            overlapThreshold = appendRecord(history, passOverlaps, placement, startTime);
            continue;
        }
        // Drops the pair placed by the previous conflict. At the first conflict the front pair
        // goes without having been placed, so 4 pairs allow 3 replacements and the fourth conflict
        // ends the search.
        candidatePairs.erase(candidatePairs.begin());
        const std::uint64_t remaining = candidatePairs.size();
        writeProgress(
            out, searchLabel,
            shownPercent(100.0 - static_cast<double>(remaining) * 100.0 / static_cast<double>(startingPairCount)));
        if (remaining == 0) {
            // The last record holds the placement that just conflicted, with overlaps only up to
            // the conflicting one.
            appendRecord(history, passOverlaps, placement, startTime);
            return history;
        }
        // This pair stays in the set while it is placed; the next conflict erases it.
        const PointPair& next = *candidatePairs.begin();
        placement[conflictI] = next.first;
        placement[conflictJ] = next.second;
    }
}

SearchHistory literalPlacementEngine(bool boundaryGiven, const PointList& boundaryPoints,
                                     const RankedPoints& rankedPoints, std::int32_t generatorCount,
                                     CoverageMap& coverage, WallTime startTime, RunEvents& events, StageClock& stages) {
    enterStage(stages, RunStage::buildingQueue);
    std::ostringstream queueText;
    CandidatePairSet pairs = literal::buildCandidatePairs(boundaryGiven, boundaryPoints, rankedPoints, queueText);
    // Told only once the queue is complete, but before the stage changes, so events arrive in
    // bursts within their own stage.
    tellConsoleText(queueText.str(), events);
    enterStage(stages, RunStage::searching);
    std::ostringstream searchText;
    SearchHistory history =
        literal::runPlacementSearch(rankedPoints, generatorCount, coverage, pairs, startTime, searchText);
    tellConsoleText(searchText.str(), events);
    return history;
}

void tellConsoleText(const std::string& text, RunEvents& events) {
    struct Line {
        const char* label;
        RunStage stage;
        const char* detail;
    };
    // The first matching label wins, so a label that begins with another one must stand before it.
    const Line lines[] = {{pairQueueBoundaryLabel, RunStage::buildingQueue, queueOfBoundaryPoints},
                          {pairQueueLabel, RunStage::buildingQueue, nullptr},
                          {searchLabel, RunStage::searching, nullptr}};
    const std::string readingGraph = std::string(readingGraphNotice) + "\n";
    // The leading newline matches the blank line the search writes ahead of its notice.
    const std::string searchStarting = "\n" + std::string(searchStartNotice) + "\n";
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.compare(at, readingGraph.size(), readingGraph) == 0) {
            events.notice(RunNotice::readingGraph);
            at += readingGraph.size();
            continue;
        }
        if (text.compare(at, searchStarting.size(), searchStarting) == 0) {
            events.notice(RunNotice::searchStarting);
            at += searchStarting.size();
            continue;
        }
        bool known = false;
        for (const Line& line : lines) {
            const std::size_t length = std::char_traits<char>::length(line.label);
            if (text.compare(at, length, line.label) != 0) continue;
            const std::size_t end = text.find('%', at + length);
            if (end == std::string::npos) break;
            // The number is whatever stands between label and percent sign, so a label followed by
            // 25% reports 25. A label with no percent sign after it counts as unknown text.
            events.progress(line.stage, std::stod(text.substr(at + length, end - at - length)), line.detail);
            at = end + 1;
            known = true;
            break;
        }
        if (!known) throw std::invalid_argument("unknown console text at byte " + std::to_string(at));
    }
}

}  // namespace literal
